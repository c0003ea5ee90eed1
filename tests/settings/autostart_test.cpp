/*
 * These tests exercise XdgAutostartStore, which writes one .desktop entry per settings file into
 * the autostart folder and later finds or removes it. Two helpers read the written file the way a
 * desktop session would. DesktopValue pulls one key from the [Desktop Entry] group and undoes the
 * string escapes. ParseExec splits the Exec value into arguments and fails the test on any quoting
 * a launcher would misread. The tests check entry naming, that a second write keeps one file,
 * relative paths, entries recording another path, the legacy name, hostile paths and the fallback
 * to HOME.
 */
#include "settings/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace kestrava {
namespace {

using test::ReadFileBytes;
using test::ScopedEnv;
using test::TempDir;

// The value of a key in the [Desktop Entry] group, with the freedesktop.org string escapes undone
// (\s \n \t \r \\).
std::optional<std::string> DesktopValue(const std::string& content, const std::string& key) {
  std::istringstream in(content);
  bool mainGroup = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("[")) {
      // Every group header resets the flag, so a same-named key under any other group is ignored.
      mainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!mainGroup || !line.starts_with(key + "=")) continue;
    std::string raw = line.substr(key.size() + 1), value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // A backslash that is the last character has nothing to escape and is kept literally.
      if (raw[i] != '\\' || i + 1 == raw.size()) {
        value += raw[i];
        continue;
      }
      const char c = raw[++i];
      // Any other escaped character stands for itself. For example, raw "a\sb" gives "a b" and
      // "\\" gives one backslash.
      value += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    // Only the first matching key in the group is returned. Later duplicates are never seen.
    return value;
  }
  return std::nullopt;
}

// Splits an Exec value into arguments the way a launcher does: blanks separate arguments, a quoted
// argument may hold anything, and inside quotes a backslash escapes only " ` $ and \. An unquoted
// reserved character or a field code other than %% fails the test.
std::vector<std::string> ParseExec(const std::string& exec) {
  std::vector<std::string> args;
  std::size_t i = 0;
  // Blanks between arguments are skipped one at a time, so any number of blanks acts as one
  // separator.
  while (i < exec.size()) {
    if (exec[i] == ' ') {
      ++i;
      continue;
    }
    std::string arg;
    if (exec[i] == '"') {
      for (++i; i < exec.size() && exec[i] != '"'; ++i) {
        if (exec[i] == '\\') {
          // A backslash at the very end yields '\0', which is not among the four escapable
          // characters, so it also fails the test.
          const char next = i + 1 < exec.size() ? exec[i + 1] : '\0';
          EXPECT_NE(std::string("\"`$\\").find(next), std::string::npos) << "stray backslash in " << exec;
          ++i;
        }
        arg += exec[i];
      }
      // If the loop ran off the end, no closing quote was found.
      EXPECT_LT(i, exec.size()) << "unterminated quote in " << exec;
      // This steps past the closing quote. The next character must be a blank or the end,
      // otherwise it is read as the start of a new argument.
      ++i;
    } else {
      for (; i < exec.size() && exec[i] != ' '; ++i) {
        EXPECT_EQ(std::string("\t\n\"'\\><~|&;$*?#()`").find(exec[i]), std::string::npos)
            << "unquoted reserved character in " << exec;
        arg += exec[i];
      }
    }
    // Field codes are checked after quotes are removed, so even a quoted "%u" fails. Only "%%" is
    // allowed and it collapses to one "%", e.g. "a%%b" becomes "a%b".
    std::string expanded;
    for (std::size_t k = 0; k < arg.size(); ++k) {
      if (arg[k] == '%') {
        EXPECT_TRUE(k + 1 < arg.size() && arg[k + 1] == '%') << "field code in " << exec;
        ++k;
      }
      expanded += arg[k];
    }
    args.push_back(expanded);
  }
  return args;
}

class AutostartTest : public ::testing::Test {
 protected:
  TempDir config_;
  TempDir profiles_;
  // The variable is pointed at this fixture's own temporary folder, so entries never reach the
  // real autostart folder.
  ScopedEnv xdg_{"XDG_CONFIG_HOME", config_.Folder()};
  // The blank in the program path forces the Exec line to quote it.
  const std::string program_ = "/opt/FTP Kestrava/bin/ftp-kestrava";
  // Declared after xdg_, so the variable is already set when the store is built.
  XdgAutostartStore store_{program_};
};

TEST_F(AutostartTest, AddExistsRemoveForOneSettingsFile) {
  const std::string a = profiles_.Folder() + "a.FtpKV";
  // The folder name is returned with a trailing slash.
  EXPECT_EQ(XdgAutostartStore::AutostartFolder(), config_.Folder() + "autostart/");
  EXPECT_FALSE(store_.RunEntryExists(a));
  store_.RemoveRunEntry(a);  // removing a missing entry changes nothing

  store_.AddRunEntry(a, a);
  EXPECT_TRUE(store_.RunEntryExists(a));
  const std::string entry = store_.EntryPath(a);
  // Entry names start with "FTP-Kestrava-" and end in ".desktop".
  EXPECT_EQ(entry.rfind(config_.Folder() + "autostart/FTP-Kestrava-", 0), 0u) << entry;
  EXPECT_TRUE(entry.ends_with(".desktop"));
  const std::string content = ReadFileBytes(entry);
  EXPECT_EQ(DesktopValue(content, "Type"), "Application");
  // Despite the blank in the program path, Exec must give back exactly two arguments: the program,
  // then the settings file.
  EXPECT_EQ(ParseExec(*DesktopValue(content, "Exec")), (std::vector<std::string>{program_, a}));

  store_.AddRunEntry(a, a);  // writing it again keeps one entry
  // Exactly one file remains in the autostart folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config_.Folder() + "autostart"), {}), 1);

  store_.RemoveRunEntry(a);
  EXPECT_FALSE(store_.RunEntryExists(a));
  EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(AutostartTest, RelativeSettingsPathStartsWithItsAbsolutePath) {
  // A profile named relative to the folder the program was started in; at log-on that folder is gone.
  const std::string relative = "kunde.FtpKV";
  // The relative path is passed as is, and the store must write the absolute form.
  store_.AddRunEntry(relative, relative);
  EXPECT_TRUE(store_.RunEntryExists(relative));
  const std::string content = ReadFileBytes(store_.EntryPath(relative));
  EXPECT_EQ(ParseExec(*DesktopValue(content, "Exec")),
            (std::vector<std::string>{program_, (std::filesystem::current_path() / relative).string()}));
}

TEST_F(AutostartTest, EachSettingsFileHasItsOwnEntry) {
  const std::string a = profiles_.Folder() + "a.FtpKV";
  const std::string b = profiles_.Folder() + "b.FtpKV";
  store_.AddRunEntry(a, a);
  store_.AddRunEntry(b, b);
  EXPECT_NE(store_.EntryPath(a), store_.EntryPath(b));
  EXPECT_TRUE(store_.RunEntryExists(a));
  EXPECT_TRUE(store_.RunEntryExists(b));
  // A path differing only in letter case is another settings file and has no entry.
  EXPECT_FALSE(store_.RunEntryExists(profiles_.Folder() + "A.FtpKV")) << "paths compare exactly";
  store_.RemoveRunEntry(a);
  EXPECT_FALSE(store_.RunEntryExists(a));
  EXPECT_TRUE(store_.RunEntryExists(b));
}

TEST_F(AutostartTest, ExistsComparesTheRecordedPath) {
  const std::string a = profiles_.Folder() + "a.FtpKV";
  // An entry of that file name that records another settings file (a hash collision or a hand edit).
  std::filesystem::create_directories(XdgAutostartStore::AutostartFolder());
  // A file is written under the exact name the store would use, but its X-FTP-Kestrava-Settings
  // key names another file. RunEntryExists compares that key and RemoveRunEntry checks it too, so
  // the file is neither reported nor deleted.
  config_.Write("autostart/" + std::filesystem::path(store_.EntryPath(a)).filename().string(),
                "[Desktop Entry]\nType=Application\nExec=x\nX-FTP-Kestrava-Settings=/anderes.FtpKV\n");
  EXPECT_FALSE(store_.RunEntryExists(a));
  store_.RemoveRunEntry(a);
  EXPECT_TRUE(std::filesystem::exists(store_.EntryPath(a))) << "not ours to remove";
}

TEST_F(AutostartTest, LegacyValueIsTheFileFtpKestravaDesktop) {
  // The value "FTP-Kestrava" maps to a fixed file name with no suffix. The legacy file carries no
  // settings key, yet it still counts as present and is removable.
  EXPECT_EQ(store_.EntryPath("FTP-Kestrava"), config_.Folder() + "autostart/FTP-Kestrava.desktop");
  config_.Write("autostart/FTP-Kestrava.desktop", "[Desktop Entry]\nType=Application\nExec=alt /AUTOSTART\n");
  EXPECT_TRUE(store_.RunEntryExists("FTP-Kestrava"));
  store_.RemoveRunEntry("FTP-Kestrava");
  EXPECT_FALSE(store_.RunEntryExists("FTP-Kestrava"));
  EXPECT_FALSE(std::filesystem::exists(config_.Folder() + "autostart/FTP-Kestrava.desktop"));
}

// This combines the autostart fixture with a string parameter that is appended to the profiles
// folder.
class HostilePathTest : public AutostartTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(HostilePathTest, ExecLineGivesBackExactlyProgramAndPath) {
  const std::string path = profiles_.Folder() + GetParam();
  // The program path itself holds quotes, a dollar sign, a backslash and a field code, so its
  // quoting is tested alongside the settings path.
  XdgAutostartStore store("/opt/\"Kestrava\" $HOME/bin\\x/ftp-kestrava %u");
  store.AddRunEntry(path, path);
  EXPECT_TRUE(store.RunEntryExists(path));
  const std::string content = ReadFileBytes(store.EntryPath(path));
  EXPECT_EQ(ParseExec(*DesktopValue(content, "Exec")),
            (std::vector<std::string>{"/opt/\"Kestrava\" $HOME/bin\\x/ftp-kestrava %u", path}));
  // The settings key must survive the desktop string escapes unchanged.
  EXPECT_EQ(DesktopValue(content, "X-FTP-Kestrava-Settings"), path);
  // Every line of the file is still a group header or a key: nothing in the path broke a line.
  std::istringstream lines(content);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.starts_with("[") || line.find('=') != std::string::npos) << line;
  }
}

// The parameters cover blanks, both kinds of quote, shell substitution, backslashes, percent
// signs, a line break with a tab, a leading blank and shell operators.
INSTANTIATE_TEST_SUITE_P(Paths, HostilePathTest,
                         ::testing::Values("mit Blank.FtpKV", "\"zitat\" 'einfach'.FtpKV", "$(touch PWNED)`id`.FtpKV",
                                           "back\\slash\\\\zwei.FtpKV", "prozent %f %%u.FtpKV",
                                           "zeile\nExec=boese\tTab.FtpKV", " führend; & | > < ~ * ? # ( ).FtpKV"));

TEST(AutostartFolder, FallsBackToHomeConfig) {
  TempDir home;
  ScopedEnv homeEnv("HOME", home.Folder() + "nutzer");
  // A relative XDG_CONFIG_HOME is ignored and HOME/.config is used instead.
  ScopedEnv xdg("XDG_CONFIG_HOME", "relativ/ignoriert");
  EXPECT_EQ(XdgAutostartStore::AutostartFolder(), home.Folder() + "nutzer/.config/autostart/");
  XdgAutostartStore store("/usr/bin/ftp-kestrava");
  store.AddRunEntry("/p.FtpKV", "/p.FtpKV");
  EXPECT_TRUE(store.RunEntryExists("/p.FtpKV"));
  struct stat info {};
  // Adding an entry must have created the whole missing folder chain under HOME.
  ASSERT_EQ(stat((home.Folder() + "nutzer/.config/autostart").c_str(), &info), 0);
}

}  // namespace
}  // namespace kestrava
