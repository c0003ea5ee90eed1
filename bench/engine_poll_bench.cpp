// CPU time of the watch engine's poll of an unchanged folder tree: scan plus comparison with the
// snapshot, no transfer. Run by bench/scan_vs_find.py beside `find`; by hand:
//
//   build-dir/bench/engine_poll_bench poll DIR [POLLS]       prints "poll_cpu_ms <ms per poll> files <n>"
//   build-dir/bench/engine_poll_bench watched DIR [POLLS]    with the folder watcher: prints
//       "idle_poll_cpu_ms <ms> changed_poll_cpu_ms <ms> listed <folders> folders <n> files <n>"
//       (idle: nothing changed; changed: one file written in one folder before each poll)
//   build-dir/bench/engine_poll_bench settings FILE DIR [SERVER USER PASSWORD REMOTEDIR]
//       writes a settings file watching DIR at "sofort"
//   build-dir/bench/engine_poll_bench baseline DIR [ROUNDS]  the baseline file of DIR's tree beside one poll:
//       "baseline_write_ms W baseline_read_ms R baseline_mib M poll_cpu_ms P idle_poll_wrote 0|1 files N"
//       (write: encode + atomic save with fsync; read: load + decode; wall-clock ms, median of ROUNDS)
//
// Without a server the settings file (for measuring the headless program's memory) names one that
// is never contacted: an unchanged tree gives no transfer.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/baseline_store.h"
#include "engine/folder_watcher_inotify.h"
#include "engine/poller.h"
#include "engine/transfer.h"
#include "settings/settings.h"
#include "settings/settings_store.h"
#include "util/clock.h"

namespace kestrava::bench {
namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class NoFtp final : public FtpClient {
 public:
  int UploadOneFile(const FtpLogin&, bool, const std::string&, const std::string&, const std::string&,
                    std::string& status) override {
    status = "nicht erwartet";
    return -1;
  }
  int DeleteOneFile(const FtpLogin&, const std::string&, const std::string&, std::string& status) override {
    status = "nicht erwartet";
    return -1;
  }
  void Cancel() override {}
};

class NoHost final : public EngineHost {
 public:
  void ShowStatus(int) override {}
  void SetStatusBar(const std::string&) override {}
  bool ConfirmDelete(const std::string&) override { return false; }
  void ShowFtpError(const std::string&) override {}
  void ShowNotice(const std::string&) override {}
  void PlayCue(const std::string&) override {}
};

void WatchSettings(Settings& settings, const std::string& folder) {
  settings.SetText(Field::ServerName, "127.0.0.1:9");
  settings.SetText(Field::RemoteDir, "/web");
  settings.SetText(Field::UserName, "bench");
  settings.SetText(Field::Password, "bench");
  settings.SetText(Field::LocalFolder, folder.ends_with('/') ? folder : folder + "/");
  settings.SetText(Field::TextTypes, ".htm .html .txt");
  settings.SetText(Field::IgnorePatterns, "\\entwurf");
  settings.SetText(Field::BinaryTypes, ".gif .jpg");
  settings.Select(Choice::Interval, 0);
  settings.SetChecked(Check::KestravaActive, true);
}

int Poll(const std::string& folder, int polls) {
  Settings settings;
  WatchSettings(settings, folder);
  SystemClock clock;
  ProtocolLog log("/dev/null", clock);
  NoFtp ftp;
  NoHost host;
  ChangeTransfer transfer(settings, ftp, log, host, clock);
  Poller poller(settings, transfer, log, host);
  const std::atomic<bool> stopping{false};
  poller.TakeSnapshot(stopping);
  const double begin = CpuSeconds();
  for (int i = 0; i < polls; ++i) {
    if (poller.PollFileSystem(stopping) != Poller::Outcome::Committed) {
      std::fprintf(stderr, "poll did not commit\n");
      return 1;
    }
  }
  const double perPoll = (CpuSeconds() - begin) / polls;
  std::printf("poll_cpu_ms %.3f files %zu\n", perPoll * 1000.0, poller.Snapshot().Size());
  return 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double WallMs(const std::function<void()>& work) {
  const auto begin = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

ino_t Inode(const std::string& file) {
  struct stat st {};
  return stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The baseline's own cost on the tree, and that an unchanged poll leaves the file alone.
int BaselineCost(const std::string& folder, int rounds) {
  char stateTemplate[] = "/tmp/kestrava-bench-state-XXXXXX";
  const char* stateHome = mkdtemp(stateTemplate);
  if (stateHome == nullptr) return 1;
  setenv("XDG_STATE_HOME", stateHome, 1);
  const std::string settingsFile = std::string(stateHome) + "/bench.FtpKV";

  Settings settings;
  WatchSettings(settings, folder);
  SystemClock clock;
  ProtocolLog log("/dev/null", clock);
  NoFtp ftp;
  NoHost host;
  ChangeTransfer transfer(settings, ftp, log, host, clock);
  Poller poller(settings, transfer, log, host);
  poller.SetSettingsFile(settingsFile);
  const std::atomic<bool> stopping{false};
  poller.TakeSnapshot(stopping);  // no stored baseline: scans and writes it
  const std::string file = poller.BaselineFile();

  Baseline baseline;
  baseline.settings = {settings.Text(Field::ServerName), settings.Text(Field::UserName),
                       settings.Text(Field::RemoteDir),  settings.Text(Field::LocalFolder),
                       settings.Selected(Choice::Case),  settings.Checked(Check::NoSubDir)};
  baseline.files = poller.Snapshot();
  std::vector<double> writes;
  std::vector<double> reads;
  for (int i = 0; i < rounds; ++i) {
    writes.push_back(WallMs([&] { SaveBaseline(file, baseline); }));
    reads.push_back(WallMs([&] {
      Baseline read;
      if (LoadBaseline(file, read) != BaselineRead::Loaded) std::fprintf(stderr, "baseline not read back\n");
    }));
  }
  struct stat st {};
  stat(file.c_str(), &st);

  const ino_t before = Inode(file);
  const double cpuBegin = CpuSeconds();
  if (poller.PollFileSystem(stopping) != Poller::Outcome::Committed) {
    std::fprintf(stderr, "poll did not commit\n");
    return 1;
  }
  const double pollMs = (CpuSeconds() - cpuBegin) * 1000.0;
  const bool idleWrote = Inode(file) != before;

  std::printf(
      "baseline_write_ms %.1f baseline_read_ms %.1f baseline_mib %.2f poll_cpu_ms %.1f idle_poll_wrote %d "
      "files %zu\n",
      Median(writes), Median(reads), st.st_size / 1048576.0, pollMs, idleWrote ? 1 : 0, poller.Snapshot().Size());
  unlink(file.c_str());
  unlink(settingsFile.c_str());
  rmdir((std::string(stateHome) + "/FTP-Kestrava").c_str());
  rmdir(stateHome);
  return idleWrote ? 1 : 0;
}

int PollWatched(const std::string& folder, int polls) {
  Settings settings;
  WatchSettings(settings, folder);
  SystemClock clock;
  ProtocolLog log("/dev/null", clock);
  NoFtp ftp;
  NoHost host;
  ChangeTransfer transfer(settings, ftp, log, host, clock);
  InotifyFolderWatcher watcher(log);
  Poller poller(settings, transfer, log, host, &watcher);
  const std::atomic<bool> stopping{false};
  poller.TakeSnapshot(stopping);
  const std::size_t folders = watcher.WatchCountForTest();

  double begin = CpuSeconds();
  for (int i = 0; i < polls; ++i) {
    if (poller.PollFileSystem(stopping) != Poller::Outcome::Committed || poller.LastScan().ran) {
      std::fprintf(stderr, "idle poll read the tree\n");
      return 1;
    }
  }
  const double idle = (CpuSeconds() - begin) / polls;

  // A file of a type that is never transferred, written in one folder of the tree before each poll.
  const std::string changed = (folder.ends_with('/') ? folder : folder + "/") + "kestrava-bench-change.dat";
  const int changedPolls = std::max(1, polls / 100);
  double changedCpu = 0;
  std::size_t listed = 0;
  for (int i = 0; i < changedPolls; ++i) {
    std::ofstream(changed) << i;
    begin = CpuSeconds();
    if (poller.PollFileSystem(stopping) != Poller::Outcome::Committed) {
      std::fprintf(stderr, "poll did not commit\n");
      return 1;
    }
    changedCpu += CpuSeconds() - begin;
    listed = poller.LastScan().listed;
  }
  std::remove(changed.c_str());
  std::printf("idle_poll_cpu_ms %.5f changed_poll_cpu_ms %.3f listed %zu folders %zu files %zu\n", idle * 1000.0,
              changedCpu / changedPolls * 1000.0, listed, folders, poller.Snapshot().Size());
  return 0;
}

int WriteSettings(const std::string& file, const std::string& folder, char** server) {
  Settings settings;
  WatchSettings(settings, folder);
  if (server != nullptr) {
    settings.SetText(Field::ServerName, server[0]);
    settings.SetText(Field::UserName, server[1]);
    settings.SetText(Field::Password, server[2]);
    settings.SetText(Field::RemoteDir, server[3]);
  }
  SettingsStore store(settings, {[] {}, [](const std::string&) { return false; }, [] {}});
  store.SetSettingsFile(file);
  store.SetStartupComplete(true);
  store.LoadSaveSettings(0);
  return store.LastSaveSucceeded() ? 0 : 1;
}

}  // namespace
}  // namespace kestrava::bench

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "poll" && argc >= 3) return kestrava::bench::Poll(argv[2], argc > 3 ? std::atoi(argv[3]) : 5);
  if (mode == "watched" && argc >= 3) {
    return kestrava::bench::PollWatched(argv[2], argc > 3 ? std::atoi(argv[3]) : 1000);
  }
  if (mode == "settings" && (argc == 4 || argc == 8)) {
    return kestrava::bench::WriteSettings(argv[2], argv[3], argc == 8 ? argv + 4 : nullptr);
  }
  if (mode == "baseline" && argc >= 3) {
    return kestrava::bench::BaselineCost(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
  }
  std::fprintf(stderr,
               "usage: engine_poll_bench poll DIR [POLLS] | watched DIR [POLLS] | "
               "settings FILE DIR [SERVER USER PASSWORD REMOTEDIR] | baseline DIR [ROUNDS]\n");
  return 2;
}
