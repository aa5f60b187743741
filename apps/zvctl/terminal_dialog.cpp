/*
 * Shows a message dialog as text on standard output and takes the choice from a line of input. The
 * setters store what a terminal can show and accept the rest without effect, so they have to be
 * called before ShowModal. That prints the heading, text and note, and leaves the choices to Ask,
 * which repeats its prompt until it has an answer. Choices count from 1 on the screen, but from 0
 * in selected_ and in the result.
 */
#include "apps/zvctl/terminal_dialog.h"

#include <cstdio>

#include "platform/kq/class_factory.h"
#include "platform/os/console.h"
#include "platform/os/text.h"
#include "sdk/suite/message_dialog.h"

namespace zv::apps {
namespace {

// One flag for all dialogs of the process, never cleared again; atomic, so that another thread may
// read it.
std::atomic<bool> g_shown = false;

// A number, or a letter. Anything longer cancels, as the end of the input does.
constexpr std::size_t kMaxAnswer = 64;

void Print(TextView text) {
  std::fputs(ToUtf8(text).c_str(), stdout);
  std::fflush(stdout);
}

// Each search starts again from the front, and still ends because neither replacement contains its
// own markup. "a<br>b&nbsp;c" becomes "a", a new line and "b c"; other tags stay as they are.
Text WithoutMarkup(Text text) {
  for (const auto& [markup, plain] :
       {std::pair<TextView, TextView>{u"<br>", u"\n"}, {u"&nbsp;", u" "}}) {
    for (std::size_t at; (at = text.find(markup)) != Text::npos;) {
      text.replace(at, markup.size(), plain);
    }
  }
  return text;
}

class TerminalDialog final : public Object<IMessageDialog> {
 public:
  // A terminal has no icon, title bar, look or buttons.
  bool SetIcon(const ResourceFile*, DWORD) override { return true; }
  bool SetCaptionId(const ResourceFile*, DWORD) override { return true; }
  bool SetCaption(TextView) override { return true; }
  bool SetStyle(Style) override { return true; }
  bool SetButtonTextId(const ResourceFile*, DWORD) override { return true; }

  bool SetText(TextView markup) override {
    return Guarded([&] { text_ = WithoutMarkup(Text(markup)); });
  }
  bool SetHeading(TextView text) override {
    return Guarded([&] { heading_ = text; });
  }
  bool SetNoteId(const ResourceFile* file, DWORD id) override { return Load(file, id, note_); }
  bool SetHeadingId(const ResourceFile* file, DWORD id) override {
    return Load(file, id, heading_);
  }
  bool SetLabelId(const ResourceFile* file, DWORD id) override { return Load(file, id, label_); }
  bool AddChoice(const ResourceFile* file, DWORD id) override {
    // The slot is added before its text is loaded, so a string that is not found gives false but
    // still takes up a number.
    return Guarded(false, [&] { return Load(file, id, choices_.emplace_back()); });
  }

  bool SelectChoice(int index) override {
    selected_ = index;
    return true;
  }
  bool SetCallback(Ref<IDialogCallback> callback) override {
    callback_ = std::move(callback);
    return true;
  }
  bool SetButtons(LeftButtons left, RightButtons) override {
    has_help_ = left == LeftButtons::kHelp;
    return true;
  }

  int ShowModal(WindowHandle parent) override {
    g_shown = true;
    const auto chosen = Guarded(std::nullopt, [&] {
      for (const Text* paragraph : {&heading_, &text_, &note_}) {
        if (!paragraph->empty()) Print(Concat(*paragraph, u"\n\n"));
      }
      return choices_.empty() ? std::optional(-1) : Ask(parent);
    });
    // A dialog without choices and a cancelled one both return -1; only the cancelled one leaves
    // chosen empty, which is how WasCancelled tells them apart.
    cancelled_ = !chosen;
    return chosen.value_or(-1);
  }

  bool WasCancelled() override { return cancelled_; }

 private:
  // False for a missing file, a missing string and an empty one alike; out is then empty.
  static bool Load(const ResourceFile* file, DWORD id, Text& out) {
    return Guarded(false, [&] {
      out = file ? file->LoadString(id).value_or(u"") : u"";
      return !out.empty();
    });
  }

  // Nothing when the user cancels, or the input ends.
  std::optional<int> Ask(WindowHandle parent) const {
    Print(Concat(label_, u"\n"));
    for (std::size_t i = 0; i < choices_.size(); ++i) {
      Print(Concat(u"  ", i + 1, u") ", choices_[i], u"\n"));
    }
    for (;;) {
      Print(Concat(u"Number", has_help_ ? u", h for help" : u"", u", or q to cancel [",
                   selected_ + 1, u"]: "));
      Text line;
      // Without this the loop would prompt for ever once the input has ended.
      if (os::ReadLine(os::Echo::kOn, kMaxAnswer, line) != os::LineRead::kRead) line = u"q";
      const TextView answer = Trim(line);
      if (answer == u"q") return std::nullopt;
      if (answer.empty()) return selected_;
      const auto number = ParseNumber<int>(answer);
      // With three choices, "3" returns 2, while "0" and "4" fall through and the prompt comes
      // again.
      if (number && *number >= 1 && *number <= std::ssize(choices_)) return *number - 1;
      if (answer == u"h" && has_help_ && callback_) {
        callback_->OnDialogCommand(parent, IDialogCallback::kHelpCommand);
      }
    }
  }

  Text heading_;
  Text text_;
  Text note_;
  Text label_;
  std::vector<Text> choices_;
  int selected_ = 0;
  bool has_help_ = false;
  bool cancelled_ = false;
  Ref<IDialogCallback> callback_;
};

}  // namespace

bool WasDialogShown() { return g_shown; }

Result CreateTerminalDialog(const Guid& iid, void** out) {
  return MakeFactory<TerminalDialog>()->CreateInstance(iid, out);
}

}  // namespace zv::apps
