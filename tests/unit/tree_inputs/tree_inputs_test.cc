// A build's FILE arguments expanded into a tree: the argument forms and where each puts its
// files, exclusions, empty folders, links inside and outside a walked folder, and the refused
// destinations. The fixture is a small real tree with links, made in a scratch folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_folder.h"
#include "tools/package/path_pattern.h"
#include "tools/package/text_convert.h"
#include "tools/package/tree_inputs.h"

namespace fs = std::filesystem;

namespace {

// Names outside ASCII, used as files under app/docs/. Their first bytes are all above any ASCII
// letter, so a byte-by-byte sort puts them after "docs/" names in plain ASCII. kCafe sorts before
// kGreek, which sorts before kJapanese.
const char kJapanese[] = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt";  // 日本語.txt
const char kGreek[] = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC.md";
const char kCafe[] = "caf\xC3\xA9.txt";

// app/                    the tree most cases walk
//   bin/setup.exe bin/core.dll
//   data/readme.txt       data=more.txt (a name holding '=')
//   docs/日本語.txt docs/Ελληνικά.md docs/café.txt
//   debug/app.pdb
//   empty/                nested/deeper/none/   (folders with nothing in them)
//   linked-bin -> bin     readme-link -> data/readme.txt   (links that stay inside)
// outside/secret.txt      top-link -> outside/secret.txt
// leaks/out -> ../outside                     loop/self -> .. (its own folder)
// dangling/gone -> nowhere                    special/pipe (a FIFO)
class TreeInputsTest : public testing::Test {
 protected:
  // Builds the same tree for every case. Each link's target is read from the link's own folder,
  // except top-link, which gets an absolute target.
  void SetUp() override {
    for (const char* name : {"app/bin/setup.exe", "app/bin/core.dll", "app/data/readme.txt",
                             "app/data/more=1.txt", "app/debug/app.pdb", "outside/secret.txt"}) {
      // Each file holds the one byte "x", the default text of Write.
      Write(name);
    }
    for (const char* name : {kJapanese, kGreek, kCafe}) Write(std::string("app/docs/") + name);
    fs::create_directories(scratch_.Path("app/empty"));
    fs::create_directories(scratch_.Path("app/nested/deeper/none"));
    // "bin" is read from app/, so linked-bin stays inside app and a walk of app lists bin's files
    // a second time under linked-bin/.
    fs::create_directory_symlink("bin", scratch_.Path("app/linked-bin"));
    fs::create_symlink("data/readme.txt", scratch_.Path("app/readme-link"));
    fs::create_symlink(scratch_.Path("outside/secret.txt"), scratch_.Path("top-link"));
    fs::create_directories(scratch_.Path("leaks"));
    // "../outside" from leaks/ names the sibling folder outside/, so walking leaks reaches a
    // folder that is not under the one walked.
    fs::create_directory_symlink("../outside", scratch_.Path("leaks/out"));
    fs::create_directories(scratch_.Path("loop/inner"));
    Write("loop/inner/file.txt");
    // ".." from loop/inner names loop itself, a folder that holds the link, so following it would
    // walk the same folders again without end.
    fs::create_directory_symlink("..", scratch_.Path("loop/inner/up"));
    fs::create_directories(scratch_.Path("dangling"));
    fs::create_symlink("nowhere", scratch_.Path("dangling/gone"));
    fs::create_directories(scratch_.Path("special"));
    // A FIFO is neither a file nor a folder, so a walk of special/ meets an entry it must refuse.
    // The ASSERT in SetUp ends the test before its body when mkfifo fails.
    ASSERT_EQ(0, ::mkfifo(scratch_.Path("special/pipe").c_str(), 0600));
  }

  // Makes the parent folders first, so any nested name can be written in one call.
  void Write(const std::string& name, const std::string& text = "x") {
    fs::create_directories(scratch_.Path(name).parent_path());
    WriteWholeFile(scratch_.Path(name), std::vector<uint8_t>(text.begin(), text.end()));
  }

  // The arguments' relative paths are taken from the scratch folder.
  bool Expand(const std::vector<std::string>& arguments, const std::vector<std::string>& excludes,
              TreeInputs& inputs, PackageError& error, const std::string& standardInput = "") {
    // Every relative argument and the list files are read from the scratch folder, because
    // baseFolder is set to it.
    TreeInputRequest request;
    for (const auto& argument : arguments) request.arguments.push_back(Utf8ToWide(argument));
    for (const auto& exclude : excludes) request.excludes.push_back(Utf8ToWide(exclude));
    request.baseFolder = scratch_.Wide();
    // The lambda holds its own copy of standardInput, so it stays valid for as long as
    // ExpandTreeInputs keeps the request.
    request.readStandardInput = [standardInput] { return standardInput; };
    return ExpandTreeInputs(request, inputs, error);
  }

  // Narrow form of the scratch path, used to build the absolute paths expected inside error
  // messages.
  std::string Root() const { return scratch_.path().string(); }

  ScratchFolder scratch_;
};

// Keeps the order of inputs.files, so a comparison with an expected vector checks order as well as
// content.
std::vector<std::string> Paths(const TreeInputs& inputs) {
  std::vector<std::string> paths;
  for (const auto& file : inputs.files) paths.push_back(file.path);
  return paths;
}

// The files under app/ as a walk lists them, sorted byte by byte.
std::vector<std::string> AppTree(const std::string& prefix) {
  // linked-bin/ repeats bin's files because its link stays inside app. readme-link sorts last and
  // is listed as a file. Empty folders never appear here, since they go to emptyFolders. For
  // example, AppTree("app/") starts with "app/bin/core.dll".
  std::vector<std::string> paths = {
      "bin/core.dll",        "bin/setup.exe",       "data/more=1.txt",
      "data/readme.txt",     "debug/app.pdb",       std::string("docs/") + kCafe,
      std::string("docs/") + kGreek, std::string("docs/") + kJapanese,
      "linked-bin/core.dll", "linked-bin/setup.exe", "readme-link"};
  for (auto& path : paths) path = prefix + path;
  return paths;
}

TEST_F(TreeInputsTest, EachArgumentFormPutsItsFilesWhereItSays) {
  // The list has a '#' line, a blank line and a CRLF line end. The expected files show that the
  // first two are skipped and the '\r' is dropped. Its paths are read from lists/, and
  // "../app/data=info/" puts data's files straight into info/.
  Write("lists/app.txt", "# from the list's folder\n\n../app/bin/setup.exe\r\n../app/data=info/\n");
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    // Exclusions match regardless of case: "*.PDB" drops app.pdb.
    std::vector<std::string> excludes;
    // Destination paths in the order ExpandTreeInputs lists them: each argument's files together,
    // in the order the arguments were given.
    std::vector<std::string> files;
    std::vector<std::string> emptyFolders;
  } cases[] = {
      {"a folder keeps its name", {"app"}, {}, AppTree("app/"),
       {"app/empty", "app/nested/deeper/none"}},
      {"a folder with a trailing separator", {"app/"}, {}, AppTree("app/"),
       {"app/empty", "app/nested/deeper/none"}},
      {"FOLDER/** leaves the folder's name out", {"app/**"}, {}, AppTree(""),
       {"empty", "nested/deeper/none"}},
      {"FOLDER/**/PATTERN keeps the tree of what it picks", {"app/**/*.TXT"}, {},
       {"data/more=1.txt", "data/readme.txt", std::string("docs/") + kCafe,
        std::string("docs/") + kJapanese},
       {}},
      {"FOLDER/**/DIR/PATTERN", {"app/**/*bin/*.dll"}, {}, {"bin/core.dll", "linked-bin/core.dll"},
       {}},
      {"a folder into DEST", {"app/data=Program Files/Data"}, {},
       {"Program Files/Data/more=1.txt", "Program Files/Data/readme.txt"}, {}},
      {"FOLDER/** into DEST, '\\' read as '/'", {"app/bin/**=tools\\x86\\"}, {},
       {"tools/x86/core.dll", "tools/x86/setup.exe"}, {}},
      {"an empty folder into DEST", {"app/empty=cache"}, {}, {}, {"cache"}},
      {"a file at the top", {"app/bin/setup.exe"}, {}, {"setup.exe"}, {}},
      {"a file as DEST", {"app/bin/setup.exe=bin/run.exe"}, {}, {"bin/run.exe"}, {}},
      {"a file inside DEST", {"app/bin/setup.exe=bin/"}, {}, {"bin/setup.exe"}, {}},
      {"a pattern at the top", {"app/bin/*.dll"}, {}, {"core.dll"}, {}},
      {"a pattern inside DEST", {"app/bin/*=lib"}, {}, {"lib/core.dll", "lib/setup.exe"}, {}},
      {"an existing name holding '=' is a file", {"app/data/more=1.txt"}, {}, {"more=1.txt"}, {}},
      {"a link given as a file is read as the file", {"top-link"}, {}, {"top-link"}, {}},
      {"a list's lines, from the list's folder", {"@lists/app.txt"}, {},
       {"setup.exe", "info/more=1.txt", "info/readme.txt"}, {}},
      {"arguments in their order", {"app/docs/" + std::string(kCafe), "app/bin"}, {},
       {kCafe, "bin/core.dll", "bin/setup.exe"}, {}},
      {"names differing in more than case", {"app/bin/core.dll=stra\xC3\x9F" "e", "app/bin/setup.exe=STRASSE"},
       {}, {"stra\xC3\x9F" "e", "STRASSE"}, {}},
      {"an exclusion without '/' matches any name, in any case", {"app"}, {"*.PDB", "docs"},
       {"app/bin/core.dll", "app/bin/setup.exe", "app/data/more=1.txt", "app/data/readme.txt",
        "app/linked-bin/core.dll", "app/linked-bin/setup.exe", "app/readme-link"},
       {"app/debug", "app/empty", "app/nested/deeper/none"}},
      {"an exclusion with '/' matches from the start", {"app"}, {"app/*bin", "app/nested/**"},
       {"app/data/more=1.txt", "app/data/readme.txt", "app/debug/app.pdb",
        std::string("app/docs/") + kCafe, std::string("app/docs/") + kGreek,
        std::string("app/docs/") + kJapanese, "app/readme-link"},
       {"app/empty"}},
      {"an exclusion drops a named file too", {"app/bin/core.dll", "app/bin/setup.exe"},
       {"core.*"}, {"setup.exe"}, {}},
      {"an excluded link is not followed, nor a FIFO looked at", {"leaks", "special"},
       {"out", "pipe"}, {}, {"leaks", "special"}},
      {"an excluded folder argument gives nothing", {"app/empty", "app/bin/core.dll"}, {"empty"},
       {"core.dll"}, {}},
  };
  // SCOPED_TRACE names the case in any failure. ASSERT_TRUE ends the whole test at the first case
  // that fails to expand.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TreeInputs inputs;
    PackageError error;
    ASSERT_TRUE(Expand(c.arguments, c.excludes, inputs, error)) << WideToUtf8(error.detail);
    EXPECT_EQ(Paths(inputs), c.files);
    EXPECT_EQ(inputs.emptyFolders, c.emptyFolders);
  }
}

TEST_F(TreeInputsTest, FilesCarryTheirSourceSizeTimeAndWhetherTheyAreTopLevel) {
  // Gives the file 12 bytes ("twelve bytes"), against the one byte of every other file, so the
  // size check cannot pass by chance.
  Write("app/data/readme.txt", "twelve bytes");
  // Moves the time 48 hours back, so it cannot equal the time of a file written a moment earlier.
  fs::last_write_time(scratch_.Path("app/data/readme.txt"),
                      fs::file_time_type::clock::now() - std::chrono::hours(48));
  // The expected time comes from stat in whole seconds, the unit of modifiedSeconds.
  struct stat info;
  ASSERT_EQ(0, ::stat(scratch_.Path("app/data/readme.txt").c_str(), &info));
  TreeInputs inputs;
  PackageError error;
  // The named file comes first, so it is files.front(). The same source shows up again under app/
  // from the walk, with topLevel false.
  ASSERT_TRUE(Expand({"app/data/readme.txt", "app"}, {}, inputs, error))
      << WideToUtf8(error.detail);
  const TreeFileInput& named = inputs.files.front();
  EXPECT_EQ(named.path, "readme.txt");
  EXPECT_TRUE(named.topLevel);
  EXPECT_EQ(named.size, 12u);
  EXPECT_EQ(named.modifiedSeconds, static_cast<int64_t>(info.st_mtime));
  // For a file given by name, source is the path as joined from the base folder, not a resolved
  // one.
  EXPECT_EQ(named.source, scratch_.Wide("app/data/readme.txt"));
  // A link inside the tree is read from what it names, resolved, so that swapping the link
  // afterwards cannot send another file into the package.
  const std::wstring target = Utf8ToWide(fs::canonical(scratch_.Path("app/data/readme.txt")).string());
  // Each expectation runs only when its path is present in the walk's output.
  for (const auto& file : inputs.files) {
    if (file.path == "app/readme-link") {
      EXPECT_EQ(file.source, target);
      EXPECT_EQ(file.size, 12u);
      EXPECT_FALSE(file.topLevel);
    }
    if (file.path == "app/data/readme.txt") {
      EXPECT_EQ(file.modifiedSeconds, named.modifiedSeconds);
    }
  }
}

TEST_F(TreeInputsTest, StandardInputListsPathsOnceFromTheCurrentFolder) {
  TreeInputs inputs;
  PackageError error;
  // Each line of standard input is an absolute path. Folders from it keep their names as plain
  // folder arguments do: bin/... and the empty folder "empty".
  ASSERT_TRUE(Expand({"-"}, {}, inputs, error, Root() + "/app/bin\n" + Root() + "/app/empty\n"))
      << WideToUtf8(error.detail);
  EXPECT_EQ(Paths(inputs), (std::vector<std::string>{"bin/core.dll", "bin/setup.exe"}));
  EXPECT_EQ(inputs.emptyFolders, std::vector<std::string>{"empty"});
}

TEST_F(TreeInputsTest, RefusalsNameThePathAndTheReason) {
  // Two names that differ only in case. They are separate files on this host, but would be one
  // file on Windows.
  Write("clash/Readme.txt");
  Write("clash/README.TXT");
  Write("names/\xC3\xA9t\xC3\xA9.txt");  // été.txt
  Write("names/\xC3\x89T\xC3\x89.txt");  // ÉTÉ.txt
  // A name byte that is not valid UTF-8, for the "not valid Unicode text" refusal.
  Write("bad/\xFF.txt");
  Write("devices/con.txt");
  // A name starting with the reserved prefix in a different letter case, which is still refused.
  Write("reserved/~SFX.data");
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> excludes;
    PackageErrorKind kind;
    // Each string must appear somewhere in error.detail. Absolute paths are built from Root(), so
    // the messages are checked with the exact paths they name.
    std::vector<std::string> parts;  // each part of the message
  } cases[] = {
      {"a link leading outside the folder", {"leaks"}, {}, PackageErrorKind::BadInput,
       {"link '" + Root() + "/leaks/out' leads to '" + fs::canonical(Root() + "/outside").string() +
        "', outside the folder '" + Root() + "/leaks'"}},
      {"a link leading out, inside FOLDER/**", {"leaks/**"}, {}, PackageErrorKind::BadInput,
       {"/leaks/out' leads to", "outside the folder"}},
      {"a link loop", {"loop"}, {}, PackageErrorKind::BadInput,
       {"link '" + Root() + "/loop/inner/up'", "(a loop)"}},
      {"a link leading nowhere", {"dangling"}, {}, PackageErrorKind::ReadFailed,
       {"link '" + Root() + "/dangling/gone' cannot be followed"}},
      {"a FIFO in a folder", {"special"}, {}, PackageErrorKind::BadInput,
       {"/special/pipe' is neither a file nor a folder"}},
      {"a name that is not UTF-8", {"bad"}, {}, PackageErrorKind::BadInput,
       {"/bad/", "is not valid Unicode text"}},
      {"a missing file", {"missing.txt"}, {}, PackageErrorKind::ReadFailed,
       {"/missing.txt' cannot be read"}},
      {"a pattern matching nothing", {"app/bin/*.zzz"}, {}, PackageErrorKind::ReadFailed,
       {"/app/bin/*.zzz' matches no file"}},
      {"FOLDER/**/PATTERN matching nothing", {"app/**/*.zzz"}, {}, PackageErrorKind::ReadFailed,
       {"'app/**/*.zzz' matches no file"}},
      {"FOLDER/** with everything excluded", {"app/bin/**"}, {"*"}, PackageErrorKind::ReadFailed,
       {"'app/bin/**' matches no file"}},
      {"FOLDER/** of a file", {"app/bin/core.dll/**"}, {}, PackageErrorKind::ReadFailed,
       {"is not a folder"}},
      {"a device name in a walked tree", {"devices"}, {}, PackageErrorKind::BadInput,
       {"destination 'devices/con.txt' (from '" + Root() + "/devices/con.txt') has the component "
        "'con.txt', which is a Windows device name"}},
      {"a device name as DEST", {"app/bin/core.dll=lib/AUX"}, {}, PackageErrorKind::BadInput,
       {"destination 'lib/AUX'", "device name"}},
      {"'..' in DEST", {"app/bin/core.dll=a/../b"}, {}, PackageErrorKind::BadInput,
       {"destination 'a/../b'", "'..'"}},
      {"an absolute DEST", {"app/bin/core.dll=/abs"}, {}, PackageErrorKind::BadInput,
       {"destination '/abs'", "is not a relative path"}},
      {"a drive in DEST", {"app/bin/core.dll=C:\\x"}, {}, PackageErrorKind::BadInput,
       {"destination 'C:/x'", "'C:'"}},
      {"an empty DEST", {"app/bin/core.dll="}, {}, PackageErrorKind::BadInput,
       {"destination '' in 'app/bin/core.dll=' is empty"}},
      {"no SRC", {"=x"}, {}, PackageErrorKind::BadInput, {"'=x' names no file or folder"}},
      {"the reserved prefix at the top", {"app/bin/core.dll=~Sfx.layout"}, {},
       PackageErrorKind::BadInput, {"'~Sfx.layout'", "reserved for the names sfxpack makes"}},
      {"the reserved prefix of a walked tree", {"reserved/**"}, {}, PackageErrorKind::BadInput,
       {"destination '~SFX.data'", "reserved"}},
      {"names equal when case is folded", {"clash"}, {}, PackageErrorKind::BadInput,
       {"destinations 'clash/README.TXT' (from '" + Root() + "/clash/README.TXT') and "
        "'clash/Readme.txt' (from '" + Root() + "/clash/Readme.txt') differ only in letter case"}},
      {"accented names equal when case is folded", {"names/**"}, {}, PackageErrorKind::BadInput,
       {"differ only in letter case"}},
      {"folders equal when case is folded", {"app/bin/core.dll=Lib/", "app/bin/setup.exe=lib/"},
       {}, PackageErrorKind::BadInput, {"folders 'Lib'", "and 'lib'", "differ only in letter case"}},
      {"a file where a folder is needed", {"app/bin/core.dll=lib", "app/bin/setup.exe=LIB/"}, {},
       PackageErrorKind::BadInput,
       {"destination 'lib' (from '" + Root() + "/app/bin/core.dll') is a file, but "
        "'LIB/setup.exe' (from '" + Root() + "/app/bin/setup.exe') needs a folder there"}},
      {"a folder where a file comes later", {"app/bin", "app/data/readme.txt=bin"}, {},
       PackageErrorKind::BadInput, {"destination 'bin' (from", "is a file, but 'bin/core.dll'"}},
      {"the same destination twice", {"app/bin/core.dll", "app/bin/**"}, {},
       PackageErrorKind::BadInput, {"destination 'core.dll' is given twice: from '"}},
      {"standard input twice", {"-", "-"}, {}, PackageErrorKind::BadRequest, {"given twice"}},
      {"an empty exclusion", {"app"}, {"/"}, PackageErrorKind::BadRequest,
       {"exclusion pattern '/' is empty"}},
      {"a list naming a missing file", {"@lists/missing.txt"}, {}, PackageErrorKind::ReadFailed,
       {"list file '" + Root() + "/lists/missing.txt'"}},
  };
  // Written after the cases and before the loop. Its one line names a file that does not exist, so
  // the list itself is read and the refusal names the list file that holds the line.
  Write("lists/missing.txt", "absent.txt\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TreeInputs inputs;
    PackageError error;
    // Every case must fail. The kind, then each expected part of the message, are checked next.
    ASSERT_FALSE(Expand(c.arguments, c.excludes, inputs, error));
    EXPECT_EQ(error.kind, c.kind);
    const std::string detail = WideToUtf8(error.detail);
    // A message with no line break stays one line of console output.
    EXPECT_EQ(detail.find('\n'), std::string::npos) << detail;
    for (const auto& part : c.parts) EXPECT_NE(detail.find(part), std::string::npos) << detail;
  }
}

TEST(PathPattern, WildcardsStayInAComponentAndDoubleStarCrossesThem) {
  const struct {
    const char* pattern;
    const char* path;
    bool matches;
  } cases[] = {
      {"*.txt", "a.txt", true},         {"*.txt", "a.txt.bak", false},
      {"*.txt", "dir/a.txt", false},    {"?.txt", "\xF0\x9F\x98\x80.txt", true},
      {"a*b*c", "aXbYbZc", true},       {"a*b*c", "aXbYc0", false},
      {"docs/*", "docs/a", true},       {"docs/*", "docs/a/b", false},
      {"docs/**", "docs", true},        {"docs/**", "docs/a/b", true},
      {"**/x", "x", true},              {"**/x", "a/b/x", true},
      {"**/x", "a/b/xx", false},        {"a/**/b/**/c", "a/b/c", true},
      {"a/**/b/**/c", "a/x/b/y/z/c", true}, {"a/**/b/**/c", "a/x/c", false},
      {"/bin/", "bin", true},           {"a**b", "aXYb", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.path);
    // Pattern and path are both converted to wide text first, so matching works on UTF-16 units.
    EXPECT_EQ(PathPattern(Utf8ToWide(c.pattern)).Matches(Utf8ToWide(c.path)), c.matches);
  }
}

}  // namespace
