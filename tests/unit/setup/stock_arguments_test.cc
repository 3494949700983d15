// The template sfxpack writes, expanded by the bootstrapper's own rule, read back by the stock
// setup.
#include "setup/stock_arguments.h"

#include <gtest/gtest.h>

#include "driver/run_rules.h"
#include "setup/stock_template.h"

namespace {

// The workspace handed to the bootstrapper; parsed.workspace must come back equal to it, and
// %TMPPATH% in a target is expected to become it.
const wchar_t kWorkspace[] = L"C:\\Temp\\_zk_sfx.tm~a01234";

// Builds the whole line the stock setup receives: its own quoted path inside the workspace, then
// BuildSetupCommandLine's expansion of the template with a product name, a source folder, the
// workspace and the user's text.
std::wstring Launched(const std::wstring& commandTemplate, const std::wstring& userArguments) {
  return L"\"" + std::wstring(kWorkspace) + L"\\orvane.setup\" " +
         BuildSetupCommandLine(commandTemplate, L"Demo Product 2.1", L"C:\\DOWNLO~1",
                               kWorkspace, userArguments);
}

TEST(StockSetupArguments, ReadsBackWhatTheTemplateCarriesThroughTheBootstrapper) {
  struct Case {
    const char* what;
    // An empty list picks MakeLayoutTemplate, and hasEntryList is then expected to be false.
    std::vector<std::wstring> entries;  // empty: a package with a layout (no entry list)
    std::wstring target, command, user;
    std::wstring expectedTarget, expectedUser;
    bool quiet;
  };
  // Traced: "%TMPPATH%\\app" comes back as kWorkspace + "\\app"; the user's text is kept whole
  // even when it holds "--", /run or /srcpath; quiet is expected exactly where that text has
  // /silent or /verysilent; in a layout the package's target wins over the user's /target, which
  // only fills an empty one.
  const Case cases[] = {
      {"install with user arguments", {L"install.cmd", L"read me.txt"}, L"%TMPPATH%\\app",
       L"install.cmd /quiet", L"/silent /log \"C:\\a b\\x.log\"",
       std::wstring(kWorkspace) + L"\\app", L"/silent /log \"C:\\a b\\x.log\"", true},
      {"command with quotes and a target ending in a backslash", {L"a.bin"}, L"C:\\Apps\\",
       L"\"my tool.exe\" /say \"hi \\\"there\\\"\"", L"", L"C:\\Apps\\", L"", false},
      {"extract only, the user names the target", {L"app.exe", L"data.pak"}, L"", L"",
       L"/target \"D:\\Portable App\" /verysilent", L"D:\\Portable App",
       L"/target \"D:\\Portable App\" /verysilent", true},
      {"user arguments that look like the template's", {L"x.dat"}, L"C:\\T", L"go.exe",
       L"-- /run evil.exe /srcpath \"y\"", L"C:\\T", L"-- /run evil.exe /srcpath \"y\"", false},
      {"layout: the package's target and command", {}, L"%TMPPATH%\\app", L"bin\\setup.exe /q",
       L"", std::wstring(kWorkspace) + L"\\app", L"", false},
      {"layout: a command, the user names the target", {}, L"", L"install.cmd",
       L"/target \"D:\\My App\"", L"D:\\My App", L"/target \"D:\\My App\"", false},
      {"layout: the package's target wins over the user's", {}, L"C:\\Fixed", L"",
       L"/target D:\\Other", L"C:\\Fixed", L"/target D:\\Other", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring line =
        Launched(c.entries.empty() ? stock_setup::MakeLayoutTemplate(c.target, c.command)
                                   : stock_setup::MakeTemplate(c.entries, c.target, c.command),
                 c.user);
    StockSetupArguments parsed;
    std::wstring reason;
    ASSERT_TRUE(ParseStockSetupCommandLine(line, parsed, reason)) << reason;
    EXPECT_EQ(parsed.workspace, kWorkspace);
    EXPECT_EQ(parsed.entries, c.entries);
    EXPECT_EQ(parsed.hasEntryList, !c.entries.empty());
    EXPECT_EQ(parsed.target, c.expectedTarget);
    EXPECT_EQ(parsed.userArguments, c.expectedUser);
    EXPECT_EQ(parsed.quiet, c.quiet);
    size_t position = 0;
    std::wstring program;
    // NextArgument finds a program only in a non-empty command, and the command must come back
    // unchanged, quotes and escapes included.
    ASSERT_EQ(NextArgument(parsed.command, position, program), !c.command.empty());
    EXPECT_EQ(parsed.command, c.command);
  }
}

TEST(StockSetupArguments, RefusesCommandLinesNotMadeFromTheTemplate) {
  // Each line misses something the parser requires, such as the "--" before %CMDLINE%, the
  // workspace, a target from package or user, or a value after /target; the last holds no template
  // at all.
  const std::wstring cases[] = {
      Launched(L"/sfx /sfxstorage \"%TMPPATH%\" %CMDLINE%", L"/target C:\\x"),
      Launched(L"/sfxstorage \"%TMPPATH%\" %CMDLINE%", L"/target C:\\x"),     // no "--"
      Launched(L"/target C:\\x -- %CMDLINE%", L""),                          // no workspace
      Launched(stock_setup::MakeTemplate({L"a"}, L"", L""), L""),             // no target at all
      Launched(stock_setup::MakeLayoutTemplate(L"", L"setup.exe"), L"/q"),  // nor here
      Launched(L"/sfxstorage \"%TMPPATH%\" /entries \"a\" /target", L""),    // a switch, no value
      L"\"C:\\setup.exe\"",
  };
  for (const std::wstring& line : cases) {
    StockSetupArguments parsed;
    std::wstring reason;
    EXPECT_FALSE(ParseStockSetupCommandLine(line, parsed, reason)) << std::string(line.begin(), line.end());
    // A refusal must always come with a reason.
    EXPECT_FALSE(reason.empty());
  }
}

// Splits text as the stock setup splits arguments, advancing position until NextArgument returns
// false; comparing two results shows whether requoting kept every argument.
std::vector<std::wstring> Split(const std::wstring& text) {
  std::vector<std::wstring> arguments;
  size_t position = 0;
  std::wstring argument;
  while (NextArgument(text, position, argument)) arguments.push_back(argument);
  return arguments;
}

// What a user may type after the installer's name, and what reaches the command: for a program
// the same arguments (quoted so that CommandLineToArgvW gives them back); for a script each
// argument quoted so that cmd takes it literally, or the run refused when cmd would act on a
// character even inside quotes.
TEST(StockSetupArguments, TheUsersTextReachesTheCommandAsArgumentsOnly) {
  // Marks a case whose script form is refused; refusedArgument then holds the argument that is
  // named.
  const std::wstring kRefused = L"(refused)";
  struct Case {
    const char* what;
    std::wstring user;
    std::wstring forProgram;
    std::wstring forScript;  // kRefused: the run stops
    std::wstring refusedArgument;
  };
  // For a program an argument is requoted only as splitting needs, e.g. a\"b becomes "a\"b" so it
  // splits back to a"b. For a script each argument holding & | < > ^ ; , ( or ) is quoted, so a|b
  // <in becomes "a|b" "<in"; %, !, a quote, CR or LF refuse the run because cmd acts on them
  // inside quotes too.
  const Case cases[] = {
      {"plain switches", L"/silent /lang \"en us\"", L" /silent /lang \"en us\"",
       L" /silent /lang \"en us\"", L""},
      {"a chained command", L"/verysilent & echo x > C:\\m.txt",
       L" /verysilent & echo x > C:\\m.txt", L" /verysilent \"&\" echo x \">\" C:\\m.txt", L""},
      {"a pipe and an input redirection", L"a|b <in", L" a|b <in", L" \"a|b\" \"<in\"", L""},
      {"cmd's escape character", L"^& x^>y", L" ^& x^>y", L" \"^&\" \"x^>y\"", L""},
      {"separators cmd splits on", L"/dir=C:\\x;y,z (1)", L" /dir=C:\\x;y,z (1)",
       L" \"/dir=C:\\x;y,z\" \"(1)\"", L""},
      {"an unbalanced quote runs to the end", L"/q \"a & b", L" /q \"a & b\"", L" /q \"a & b\"",
       L""},
      {"an argument of spaces only, and an empty one", L"\"   \" \"\"", L" \"   \" \"\"",
       L" \"   \" \"\"", L""},
      {"a backslash before a quote", L"\"C:\\dir\\\\\"", L" C:\\dir\\", L" C:\\dir\\", L""},
      {"a %variable%", L"/x %PATH%", L" /x %PATH%", kRefused, L"%PATH%"},
      {"an !variable!", L"!VAR!", L" !VAR!", kRefused, L"!VAR!"},
      {"a quote inside an argument", L"a\\\"b", L" \"a\\\"b\"", kRefused, L"a\"b"},
      {"a quote that closes cmd's quoting", L"x\\\" & calc", L" \"x\\\"\" & calc", kRefused,
       L"x\""},
      {"a line break", L"\"a\nb\"", L" \"a\nb\"", kRefused, L"a\nb"},
      {"a carriage return", L"a\rb", L" a\rb", kRefused, L"a\rb"},
      {"nothing", L"", L"", L"", L""},
  };
  // A non-empty result starts with a space so it can follow the command directly; empty user text
  // gives an empty result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring quoted, refused;
    ASSERT_TRUE(QuoteUserArguments(c.user, CommandKind::kProgram, quoted, refused));
    EXPECT_TRUE(quoted == c.forProgram) << std::string(quoted.begin(), quoted.end());
    EXPECT_EQ(Split(quoted), Split(c.user)) << "the program gets the same arguments";

    // A marker a refused script run must leave in place, showing that nothing partial is handed
    // back.
    quoted = L"(untouched)";
    const bool passed = QuoteUserArguments(c.user, CommandKind::kScript, quoted, refused);
    EXPECT_EQ(passed, c.forScript != kRefused);
    if (passed) {
      EXPECT_TRUE(quoted == c.forScript) << std::string(quoted.begin(), quoted.end());
    } else {
      EXPECT_EQ(quoted, L"(untouched)");
      // The refused argument is reported as split, so a\"b is named as a"b.
      EXPECT_TRUE(refused == c.refusedArgument);
    }
  }
}

TEST(StockSetupArguments, ScriptsRunThroughCmdWithoutAutoRunOrDelayedExpansion) {
  // A script is a name ending in .cmd or .bat in any case; "install.cmd.exe", a bare "cmd" and
  // "x.bat " with its trailing space are programs.
  for (const wchar_t* name : {L"install.cmd", L"SETUP.BAT", L"a.b.Cmd"}) {
    EXPECT_EQ(KindOfCommand(name), CommandKind::kScript);
  }
  for (const wchar_t* name : {L"setup.exe", L"install.cmd.exe", L"cmd", L"x.bat "}) {
    EXPECT_EQ(KindOfCommand(name), CommandKind::kProgram);
  }
  // /d skips cmd's AutoRun commands, /v:off turns delayed expansion off, and /s /c make cmd strip
  // only the outermost pair of quotes, so the quoted script path and the already quoted arguments
  // reach the script intact.
  EXPECT_EQ(ScriptCommandLine(L"C:\\windows\\system32\\cmd.exe", L"C:\\A & B\\install.cmd",
                              L" /quiet \"&\""),
            L"\"C:\\windows\\system32\\cmd.exe\" /d /v:off /s /c "
            L"\"\"C:\\A & B\\install.cmd\" /quiet \"&\"\"");
  // The script's path comes from a target folder that may come from the environment.
  EXPECT_TRUE(SafeInsideScriptQuotes(L"C:\\A & B (x86)\\install.cmd"));
  // & and parentheses are inert inside quotes, but %, !, a quote or a line break are not, so a
  // script path holding one is refused.
  for (const wchar_t* path : {L"C:\\%TEMP%\\install.cmd", L"C:\\a!b!\\install.cmd",
                              L"C:\\a\"b\\install.cmd", L"C:\\a\nb\\install.cmd"}) {
    EXPECT_FALSE(SafeInsideScriptQuotes(path));
  }
}

TEST(StockSetupArguments, TargetPathsAreTakenApartFromTheVolumeRoot) {
  using Parts = std::vector<std::wstring>;
  const struct {
    std::wstring path;
    bool ok;
    std::wstring root;
    Parts components;
  } cases[] = {
      {L"C:\\Program Files\\Demo", true, L"C:\\", {L"Program Files", L"Demo"}},
      {L"d:/apps//x/./y\\", true, L"d:\\", {L"apps", L"x", L"y"}},
      {L"C:\\", true, L"C:\\", {}},
      {L"\\\\server\\share\\apps\\x", true, L"\\\\server\\share\\", {L"apps", L"x"}},
      {L"\\\\?\\C:\\apps", true, L"\\\\?\\C:\\", {L"apps"}},
      {L"C:\\apps\\..\\Windows", false, L"", {}},
      {L"C:apps", false, L"", {}},
      {L"\\apps", false, L"", {}},
      {L"apps\\x", false, L"", {}},
      {L"\\\\server", false, L"", {}},
      {L"\\\\server\\\\x", false, L"", {}},
      {L"", false, L"", {}},
  };
  // SplitFolderPath is expected to give the root with a backslash and the remaining names with
  // empty and "." parts dropped, e.g. "d:/apps//x/./y\\" gives "d:\\" and apps, x, y; "..",
  // relative and drive-relative paths fail.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    std::wstring root = L"(untouched)";
    Parts components;
    ASSERT_EQ(sfxentry::SplitFolderPath(c.path, root, components), c.ok);
    if (c.ok) {
      EXPECT_EQ(root, c.root);
      EXPECT_EQ(components, c.components);
    } else {
      // A failing split must leave root as it was.
      EXPECT_EQ(root, L"(untouched)");
    }
  }
}

TEST(StockSetupArguments, NeverPassesTheRunAgainCodeOn) {
  // Only 0x20000010 is replaced, by kResultCommandAskedToRunAgain; its neighbour 0x20000011, 3010
  // and 0xC0000005 pass through unchanged.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 0}, {1, 1}, {3010, 3010}, {0x20000010, kResultCommandAskedToRunAgain},
      {0x20000011, 0x20000011}, {0xC0000005, 0xC0000005}};
  for (const auto& [command, expected] : cases) {
    EXPECT_EQ(SetupExitForCommand(command), expected) << std::hex << command;
  }
  // The replacement differs from the command's own code, so that code never leaves the setup as it
  // came.
  EXPECT_NE(kResultCommandAskedToRunAgain, 0x20000010u);
}

}  // namespace
