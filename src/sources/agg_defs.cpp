#include "src/sources/agg_defs.h"

#include "platform/os/text.h"
#include "src/common/bag_text.h"
#include "src/sources/agg_settings_value.h"

namespace zv {
namespace {

constexpr TextView kLastEffective = u"DefsLastEffective";
constexpr DWORD kRegistrationFailed = 1;

// The publisher's time zone lies this far behind UTC, all year round.
constexpr std::chrono::minutes kPublishingBias{480};

// A streamed update makes the definitions current only while they are younger than this.
constexpr std::chrono::days kStreamingLimit{3};

SystemTime MakeDay(DWORD year, DWORD month, DWORD day) {
  return {.year = static_cast<std::uint16_t>(year),
          .month = static_cast<std::uint16_t>(month),
          .day = static_cast<std::uint16_t>(day)};
}

// A day that the calendar does not have stays as it is.
SystemTime PublishedToUtc(const SystemTime& day) {
  const auto time = ToTimePoint(day);
  return time ? ToSystemTime(*time + kPublishingBias) : day;
}

// Nothing before 1970. A day past the end of its month runs on into the next.
std::optional<TimePoint> ToCalendarTime(SystemTime time) {
  constexpr int kFirstYear = 1970;
  const std::chrono::days days_past_first(std::exchange(time.day, 1) - 1);
  const auto first = time.year >= kFirstYear ? ToTimePoint(time) : std::nullopt;
  return first ? std::optional(*first + days_past_first) : std::nullopt;
}

std::optional<Duration> TimeBetween(const SystemTime& from, const SystemTime& to) {
  const auto begin = ToCalendarTime(from);
  const auto end = ToCalendarTime(to);
  return begin && end ? std::optional(*end - *begin) : std::nullopt;
}

}  // namespace

std::optional<SystemTime> AggDefs::ParseRevisionDate(TextView text) {
  constexpr TextView kShape = u"YYYYMMDD.nnn";
  constexpr DWORD kFirstYear = 2007;
  constexpr DWORD kLastYear = 2100;
  if (text.size() != kShape.size() || text.find_first_not_of(u"0123456789") != kShape.find(u'.')) {
    return std::nullopt;
  }
  const DWORD year = *ParseNumber<DWORD>(text.substr(0, 4));
  const DWORD month = *ParseNumber<DWORD>(text.substr(4, 2));
  const DWORD day = *ParseNumber<DWORD>(text.substr(6, 2));
  if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 || day > 31) {
    return std::nullopt;
  }
  return MakeDay(year, month, day);
}

void AggDefs::Start() {
  date_ = Produce(u"DefsDate");
  stream_date_ = Produce(u"StreamDatePriv");
  last_effective_ = Produce(kLastEffective);
  stream_date_->SetTime({});
  AddLastEffectiveChild();

  ConnectOnce(kRegistrationFailed);
  Update(/*fire=*/false, [&](Changes& changes) {
    PropertyBag information;
    if (const auto engine = engine_.Load(); !engine) {
      changes.SetDword(date_, kNone);
      changes.SetDword(stream_date_, kNone);
    } else if (Succeeded(engine->GetInformation(information))) {
      ProcessDefinitions(information, Occasion::kStart, changes);
    }
  });
  Source::Start();
}

void AggDefs::AddLastEffectiveChild() {
  const auto child = MakeRef<AggSettingsValue>(
      ElementDescriptor{.provider = &provider(),
                        .name = Text(kLastEffective),
                        .settings_key = u"Dynamic\\Zovalis\\Settings\\StreamingDefs",
                        .value_name = u"LastEffectiveUpdate"});
  if (AddChild(child)) last_effective_child_ = child;
}

void AggDefs::OnDefinitionsChanged(const PropertyBag& information) {
  const DWORD flags = information.GetDword(definitions::kChangeFlags).value_or(0);
  if (!(flags & (definitions::kFullUpdate | definitions::kStreamedUpdate))) return;
  const Occasion occasion =
      flags & definitions::kStreamedUpdate ? Occasion::kStreamedUpdate : Occasion::kFullUpdate;
  Update(/*fire=*/true,
         [&](Changes& changes) { ProcessDefinitions(information, occasion, changes); });
}

std::optional<AggDefs::Definitions> AggDefs::ReadDefinitions(const PropertyBag& information) {
  const auto year = information.GetDword(definitions::kYear);
  const auto month = information.GetDword(definitions::kMonth);
  const auto day = information.GetDword(definitions::kDay);
  if (!year || !month || !day) {
    trace::Error("the definitions have no date");
    return std::nullopt;
  }
  Definitions found{.date = PublishedToUtc(MakeDay(*year, *month, *day)),
                    .revision = information.GetDword(definitions::kRevision).value_or(0)};
  if (const auto* stream = information.Find<PropertyBag>(definitions::kStream)) {
    found.stream_date = stream->Get<SystemTime>(definitions::kStreamTime).value_or(SystemTime{});
    const Text revision = GetTextValue(*stream, definitions::kStreamRevision).value_or(u"");
    if (const auto date = ParseRevisionDate(revision)) {
      found.stream_revision_date = PublishedToUtc(*date);
    }
  }
  return found;
}

void AggDefs::ProcessDefinitions(const PropertyBag& information, Occasion occasion,
                                 Changes& changes) {
  const auto found = ReadDefinitions(information);
  if (!found) return;
  if (occasion == Occasion::kStart) {
    remembered_ = *found;
  } else if (found->date == remembered_.date && found->revision == remembered_.revision &&
             found->stream_date == remembered_.stream_date) {
    return;
  }
  changes.SetTime(date_, found->date);
  changes.SetTime(stream_date_, found->stream_date);
  if (const auto moment = DecideLastEffective(*found, occasion)) {
    StoreLastEffective(*moment, changes);
  }
  if (occasion == Occasion::kFullUpdate) {
    remembered_.date = found->date;
    remembered_.revision = found->revision;
  }
}

// Nothing when the stored moment stays.
std::optional<SystemTime> AggDefs::DecideLastEffective(const Definitions& found,
                                                       Occasion occasion) const {
  if (found.date.year == 0) return found.date;
  const SystemTime now = os::UtcNow();
  if (occasion == Occasion::kFullUpdate) {
    const auto lead = TimeBetween(remembered_.date, found.date);
    const bool newer = lead > 0ms || (lead == 0ms && found.revision >= remembered_.revision);
    return newer ? now : found.date;
  }
  if (occasion == Occasion::kStreamedUpdate) {
    const bool dated = found.stream_revision_date.year != 0;
    const auto age = TimeBetween(found.date, dated ? found.stream_revision_date : now);
    if (age && *age < kStreamingLimit) return now;
  }
  if (last_effective_->GetTime().year == 0) return found.date;
  return std::nullopt;
}

void AggDefs::StoreLastEffective(const SystemTime& moment, Changes& changes) {
  PropertyBag request{{key::Value, moment}, {key::Operation, op::Set}};
  if (!last_effective_child_ || Failed(last_effective_child_->ApplyRequest(request))) return;
  // The child learns of the write only later, and the first reader must not miss it.
  changes.SetTime(last_effective_, moment);
}

}  // namespace zv
