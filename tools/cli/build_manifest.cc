/*
 * Loads a TOML build manifest into a BuildManifest: the file is read whole, parsed by toml++, and
 * each top-level key is checked against kKeys and turned into (option, text) pairs by its
 * ValueKind, while `entries` is collected apart as a list of strings. Required keys are checked
 * only after the whole table has been walked. Every failure sets a one-line error that begins with
 * the file and line where the parser or the key placed it, and returns false with exitCode
 * kExitReadError for an unreadable file or kExitUsage otherwise. kStarterManifest is manifest text
 * that uses only keys this loader accepts.
 */
#include "tools/cli/build_manifest.h"

// TOML_HEADER_ONLY and TOML_EXCEPTIONS=0 come from the sfx_toml target.
#include <toml++/toml.h>

#include "tools/cli/exit_codes.h"
#include "tools/package/entry_list.h"
#include "tools/package/file_bytes.h"
#include "tools/package/text_convert.h"

namespace {

// How a value becomes text: Text as written, Path resolved from the manifest's folder, Number a
// non-negative integer in decimal, Size an integer or any string, TextList one pair per string,
// Flag one empty pair when true.
enum class ValueKind { Text, Path, Number, Size, TextList, Flag };

struct ManifestKey {
  const char* name;  // also the build option's name
  ValueKind kind;
  bool required;
};

// Searched linearly by name; the order only decides which missing required key is reported, `name`
// before `output`.
const ManifestKey kKeys[] = {
    {"name", ValueKind::Text, true},       {"output", ValueKind::Path, true},
    {"setup", ValueKind::Path, false},     {"run", ValueKind::Text, false},
    {"target", ValueKind::Text, false},    {"template", ValueKind::Text, false},
    {"codec", ValueKind::Text, false},     {"key", ValueKind::Path, false},
    {"key-index", ValueKind::Number, false}, {"stub", ValueKind::Path, false},
    {"sign-command", ValueKind::Text, false}, {"threads", ValueKind::Number, false},
    {"sign-timeout", ValueKind::Number, false}, {"exclude", ValueKind::TextList, false},
    {"store", ValueKind::TextList, false},   {"solid-block", ValueKind::Size, false},
    {"no-solid", ValueKind::Flag, false},
};
// Handled before the kKeys lookup and kept out of the options, as the build's file arguments.
constexpr char kEntriesKey[] = "entries";

// The key's or error's first line as the parser counts it, e.g. "installer.toml:7".
std::wstring Where(const std::wstring& file, const toml::source_region& source) {
  return file + L":" + std::to_wstring(source.begin.line);
}

// Text quoted from the manifest (a key, the parser's view of it) with its control characters
// written as \xNN, so that an error stays one line and sends no terminal escape sequence.
std::wstring Printable(const std::string& utf8) {
  std::wstring text;
  for (const wchar_t c : Utf8ToWide(utf8)) {
    if (c < 0x20 || c == 0x7F) {
      static const wchar_t kHex[] = L"0123456789abcdef";
      text += L"\\x";
      text += kHex[c >> 4];
      text += kHex[c & 0xF];
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

bool LoadBuildManifest(const std::wstring& path, BuildManifest& manifest, std::wstring& error,
                       int& exitCode) {
  // Starts from an empty manifest, so nothing from an earlier use remains.
  manifest = BuildManifest();
  std::vector<uint8_t> bytes;
  std::wstring reason;
  if (!ReadWholeFile(path, bytes, reason)) {
    error = L"manifest '" + path + L"' " + reason;
    exitCode = kExitReadError;
    return false;
  }
  // From here on, every failure is a usage error.
  exitCode = kExitUsage;
  const std::string text(bytes.begin(), bytes.end());
  // The path is given as the source's name, which the parser uses for the positions in its
  // results.
  toml::parse_result parsed = toml::parse(text, WideToUtf8(path));
  if (!parsed) {
    const toml::parse_error& failure = parsed.error();
    error = Where(path, failure.source()) + L": " + Printable(std::string(failure.description()));
    return false;
  }
  // Only Path values are resolved from this folder; entries stay as written.
  const std::wstring folder = PathFolder(path);
  manifest.folder = folder;
  const toml::table& table = parsed.table();
  for (auto&& [key, node] : table) {
    const std::string name(key.str());
    const std::wstring where = Where(path, key.source()) + L": key '" + Printable(name) + L"'";
    // An array of strings; hasEntries is set even for an empty array, so `entries = []` differs
    // from no key.
    if (name == kEntriesKey) {
      const toml::array* list = node.as_array();
      if (list == nullptr) {
        error = where + L" must be an array of paths";
        return false;
      }
      for (const toml::node& item : *list) {
        const auto* entry = item.as_string();
        if (entry == nullptr) {
          error = Where(path, item.source()) + L": key 'entries' holds a value that is not a "
                                               L"path (a string)";
          return false;
        }
        manifest.entries.push_back(Utf8ToWide(entry->get()));
      }
      manifest.hasEntries = true;
      continue;
    }
    const ManifestKey* known = nullptr;
    for (const auto& candidate : kKeys) {
      if (name == candidate.name) known = &candidate;
    }
    if (known == nullptr) {
      error = where + L" is not a manifest key";
      return false;
    }
    const std::wstring option = Utf8ToWide(known->name);
    // A single string counts as a one-item list; an empty array adds no pair and no error.
    if (known->kind == ValueKind::TextList) {
      // One pattern or an array of them.
      const toml::array* list = node.as_array();
      std::vector<const toml::node*> items;
      if (list == nullptr) {
        items.push_back(&node);
      } else {
        for (const toml::node& item : *list) items.push_back(&item);
      }
      for (const toml::node* item : items) {
        const auto* string = item->as_string();
        if (string == nullptr) {
          error = where + L" must be a string or an array of strings";
          return false;
        }
        manifest.options.emplace_back(option, Utf8ToWide(string->get()));
      }
      continue;
    }
    // A false flag adds nothing, so it reads the same as an absent key.
    if (known->kind == ValueKind::Flag) {
      const auto* flag = node.as_boolean();
      if (flag == nullptr) {
        error = where + L" must be true or false";
        return false;
      }
      if (flag->get()) manifest.options.emplace_back(option, std::wstring());
      continue;
    }
    std::wstring value;
    // An integer size takes the Number branch below; a string such as "4M" is kept unparsed, so
    // checking it is left to whoever reads the option.
    if (known->kind == ValueKind::Size && node.as_integer() == nullptr) {
      const auto* string = node.as_string();
      if (string == nullptr) {
        error = where + L" must be a size: a number of bytes or a string such as \"4M\"";
        return false;
      }
      value = Utf8ToWide(string->get());
    } else if (known->kind == ValueKind::Number || known->kind == ValueKind::Size) {
      const auto* number = node.as_integer();
      // Negative values are refused, e.g. `threads = -1`; 4194304 becomes the text "4194304".
      if (number == nullptr || number->get() < 0) {
        error = where + L" must be a non-negative whole number";
        return false;
      }
      value = std::to_wstring(number->get());
    } else {
      const auto* string = node.as_string();
      if (string == nullptr) {
        error = where + L" must be a string";
        return false;
      }
      value = Utf8ToWide(string->get());
      if (known->kind == ValueKind::Path) value = ResolveFrom(folder, value);
    }
    manifest.options.emplace_back(option, value);
  }
  // Run after the walk, so an unknown or mistyped key is reported before a missing one.
  for (const auto& candidate : kKeys) {
    if (candidate.required && !table.contains(candidate.name)) {
      error = path + L": missing required key '" + Utf8ToWide(candidate.name) + L"'";
      return false;
    }
  }
  return true;
}

// A TOML document; "\\\\" in this C++ text puts two backslashes into a TOML basic string, which
// reads them as one, and each key it sets or shows commented out is one the loader accepts.
const char kStarterManifest[] =
    "# sfxpack build manifest: 'sfxpack build -c installer.toml'.\n"
    "# Paths are relative to this file's folder. Options given on the command line win.\n"
    "\n"
    "name = \"My Product\"                 # the package name (%SFXNAME%); no \" or control characters\n"
    "output = \"dist/My-Product-setup.exe\"\n"
    "\n"
    "# Your own setup program; without it the stock setup decodes the entries into `target`\n"
    "# and runs `run` there.\n"
    "# setup = \"build/setup.exe\"\n"
    "run = \"install.cmd /quiet\"\n"
    "target = \"%LOCALAPPDATA%\\\\My Product\"\n"
    "# template = '/sfx /sfxstorage \"%TMPPATH%\" %CMDLINE%'   # only with `setup`\n"
    "\n"
    "codec = \"lzma\"                      # lzma or zlib, for every entry of the package\n"
    "\n"
    "# What to install, in order: files, folders (with their tree), FOLDER/** (its contents at\n"
    "# the top), patterns (* and ? in the last part), SRC=DEST and @lists (one path a line).\n"
    "entries = [\n"
    "  \"payload/**\",\n"
    "]\n"
    "# exclude = [\"*.pdb\", \".git\"]        # files and folders left out\n"
    "# store = [\"*.dat\"]                    # files written stored (plain), like .zip or .cab\n"
    "# solid-block = \"4M\"                   # small files packed together in blocks this large\n"
    "# no-solid = true                      # every file packed on its own\n"
    "\n"
    "key = \"../keys/private-keys.json\"  # from 'sfxpack keygen'; else SFXPACK_KEY_FILE\n"
    "# stub = \"sfxstub.exe\"             # default: the bootstrapper installed beside sfxpack\n"
    "\n"
    "# Authenticode: sign the finished package; {in} and {out} are the files to read and write.\n"
    "# sign-command = \"osslsigncode sign -pkcs12 cert.p12 -readpass cert.pass -in {in} -out {out}\"\n"
    "# sign-timeout = 300                # seconds a signing may take before it is ended\n";
