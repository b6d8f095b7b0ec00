// MGlobal::executeCommand: MEL cannot run without Maya, so each command is
// recorded in a process-wide journal that tests read back.
#include <maya/MGlobal.h>
#include <maya/testing/MelJournal.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace {

struct Journal {
  std::mutex mutex;
  std::condition_variable grew;
  std::vector<openmaya_testing::JournalEntry> entries;
  int failNext = 0;
  std::set<std::string> failTexts;
};

// Constructed on first use and never destroyed, so commands issued by
// threads still running at process exit find it alive.
Journal& TheJournal() {
  static Journal* journal = new Journal;
  return *journal;
}

}  // namespace

MStatus MGlobal::executeCommand(const MString& command,
                                bool displayEnabled,
                                bool undoEnabled) {
  openmaya_testing::JournalEntry entry;
  entry.command = command.asUTF8();
  entry.displayEnabled = displayEnabled;
  entry.undoEnabled = undoEnabled;
  entry.thread = std::this_thread::get_id();
  entry.threadIdent = static_cast<unsigned long>(pthread_self());

  Journal& journal = TheJournal();
  {
    std::lock_guard<std::mutex> lock(journal.mutex);
    entry.failed =
        journal.failNext > 0 || journal.failTexts.count(entry.command) > 0;
    if (journal.failNext > 0)
      --journal.failNext;
    journal.entries.push_back(entry);
  }
  journal.grew.notify_all();
  return entry.failed ? MS::kFailure : MS::kSuccess;
}

namespace openmaya_testing {

std::vector<JournalEntry> MelJournal() {
  Journal& journal = TheJournal();
  std::lock_guard<std::mutex> lock(journal.mutex);
  return journal.entries;
}

void ClearMelJournal() {
  Journal& journal = TheJournal();
  std::lock_guard<std::mutex> lock(journal.mutex);
  journal.entries.clear();
}

bool WaitForMelJournal(std::size_t count, int timeoutMs) {
  Journal& journal = TheJournal();
  std::unique_lock<std::mutex> lock(journal.mutex);
  return journal.grew.wait_for(
      lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
      [&] { return journal.entries.size() >= count; });
}

void FailNextMelCommands(int count) {
  Journal& journal = TheJournal();
  std::lock_guard<std::mutex> lock(journal.mutex);
  journal.failNext = count < 0 ? 0 : count;
}

void FailMelCommand(const std::string& command) {
  Journal& journal = TheJournal();
  std::lock_guard<std::mutex> lock(journal.mutex);
  journal.failTexts.insert(command);
}

void ClearMelFailures() {
  Journal& journal = TheJournal();
  std::lock_guard<std::mutex> lock(journal.mutex);
  journal.failNext = 0;
  journal.failTexts.clear();
}

}  // namespace openmaya_testing
