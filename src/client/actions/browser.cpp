/*
 * Opens an address with the first usable browser command in the registry, and turns to the
 * desktop's opener when there is no such command or the browser does not start. The command is
 * reduced to a program and the words before its switches, and the address goes on as the last
 * argument. GotoURL runs all of this under Guarded, so an exception counts as false. OpenInBrowser
 * turns false into a dialog.
 */
#include "src/client/actions/browser.h"

#include <algorithm>

#include "platform/kq/error_report.h"
#include "platform/kq/system_checks.h"
#include "platform/os/files.h"
#include "platform/os/process.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"
#include "src/client/actions/url_get_request_builder.h"

namespace zv {
namespace {

constexpr TextView kUserChoiceKey =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.html\\UserChoice";
constexpr std::size_t kCanonicalAddressLimit = 1024;

// Up to the first ".exe", or for a program without that ending the first word.
Text ProgramOf(TextView command) {
  // Only the searched copy is in upper case; the result keeps the command's spelling. From
  // "C:\Apps\b.exe" -x "%1", in quotes as registered, the cut after .exe and then after the
  // opening quote leaves C:\Apps\b.exe.
  constexpr TextView kEnding = u".EXE";
  const std::size_t ending = ToUpper(command).find(kEnding);
  if (ending == Text::npos) {
    const std::vector<Text> words = os::SplitCommandLine(command);
    return words.empty() ? Text() : words.front();
  }
  const TextView program = command.substr(0, ending + kEnding.size());
  const std::size_t quote = program.find(u'"');
  return Text(quote == TextView::npos ? program : program.substr(quote + 1));
}

bool IsUsableBrowserCommand(TextView command) {
  os::FileInfo info;
  const HRESULT found = os::GetFileInfo(ProgramOf(command), info);
  // A file that may not be read still exists, so a denied access does not rule the browser out.
  if (Succeeded(found) || found == E_ACCESSDENIED) return true;
  trace::Warning("the browser of {} is gone: {}", command, trace::Code{found});
  return false;
}

std::optional<Text> FindBrowserCommand() {
  std::vector<Text> classes{u"http", u"https", u".htm"};
  if (auto chosen = os::RegKey(os::Hive::kCurrentUser, kUserChoiceKey).GetText(u"Progid")) {
    // The user's own choice goes to the front, since the first class with a usable command wins. A
    // class whose program is gone is passed over for the next.
    classes.insert(classes.begin(), std::move(*chosen));
  }
  for (const Text& name : classes) {
    const os::RegKey key(os::Hive::kClassesRoot, AppendPath(name, u"shell\\open\\command"));
    if (auto command = key.GetText({}); command && IsUsableBrowserCommand(*command)) return command;
  }
  return std::nullopt;
}

// The command's words ahead of its switches or of its place for the address.
os::Launch BrowserOf(TextView command) {
  os::Launch browser{ProgramOf(command)};
  const std::size_t start = command.find(browser.program);
  TextView rest = start == TextView::npos ? u"" : command.substr(start + browser.program.size());
  // ProgramOf stops before the closing quote of a quoted program, which therefore still leads the
  // rest.
  if (rest.starts_with(u'"')) rest.remove_prefix(1);
  // The quoted placeholder is tried before the bare one, which would leave its opening quote
  // behind. From C:\b.exe open "%1" the rest is cut to the single word open.
  for (const TextView cut : {u" -", u"\"%1\"", u"%1"}) {
    if (const std::size_t at = rest.find(cut); at != TextView::npos) {
      rest = rest.substr(0, at);
      break;
    }
  }
  browser.arguments = os::SplitCommandLine(rest);
  return browser;
}

TextView Unquoted(TextView address) {
  if (address.starts_with(u'"')) address.remove_prefix(1);
  if (address.ends_with(u'"')) address.remove_suffix(1);
  return address;
}

// Whether the canonical form fits its buffer, with room for the terminating zero. That form is
// quoted, and a quote, every % and each character that is unsafe in an address take three.
bool FitsCanonicalForm(TextView address) {
  constexpr TextView kEscaped = u" \"%<>[\\]^`{|}\x7F";
  constexpr std::size_t kEscapeGrowth = 2;
  const Text quoted = Concat(u"\"", address, u"\"");
  const auto escaped = std::ranges::count_if(
      quoted, [&](char16_t c) { return c < u' ' || kEscaped.find(c) != TextView::npos; });
  // The two added quotes count as escaped too. A plain address of 1000 characters needs 1002 + 2 *
  // 2 = 1006 and fits; with ten spaces in it the sum is 1002 + 2 * 12 = 1026, which does not.
  return quoted.size() + kEscapeGrowth * escaped < kCanonicalAddressLimit;
}

// The browser's one argument: a quote inside it would end the quoted argument on its command line.
Text WithQuotesEscaped(TextView address) {
  Text escaped;
  for (const char16_t c : address) {
    if (c == u'"') {
      // A quote becomes %22, which means the same in an address and nothing to the command line.
      AppendPercentEscaped(escaped, static_cast<std::uint8_t>(c));
    } else {
      escaped += c;
    }
  }
  return escaped;
}

bool Started(HRESULT result, std::string_view what) {
  if (Failed(result)) trace::Error("cannot start {}: {}", what, trace::Code{result});
  return Succeeded(result);
}

}  // namespace

bool ui::utils::GotoURL(TextView address) {
  return Guarded(false, [&] {
    trace::Info("opening {}", WithoutQuery(address));
    if (address.empty()) return false;
    if (const auto command = FindBrowserCommand()) {
      const TextView unquoted = Unquoted(address);
      // Too long an address ends the whole attempt; the desktop's opener is not asked either.
      if (!FitsCanonicalForm(unquoted)) {
        trace::Error("the address is too long");
        return false;
      }
      os::Launch browser = BrowserOf(*command);
      browser.arguments.push_back(WithQuotesEscaped(unquoted));
      // A child process otherwise takes over its parent's integrity level. Medium is the level of
      // ordinary user programs.
      if (IsOsVersionAtLeast(1)) browser.integrity = os::Integrity::kMedium;
      if (Started(os::Process().Start(browser), "the browser")) return true;
    }
    return Started(os::ShellOpen(address), "the desktop's opener");
  });
}

HRESULT OpenInBrowser(TextView address) {
  if (ui::utils::GotoURL(address)) return S_OK;
  ShowBrowserError();
  return E_FAIL;
}

}  // namespace zv
