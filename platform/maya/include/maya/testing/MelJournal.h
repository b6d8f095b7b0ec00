// Test access to the MEL commands given to MGlobal::executeCommand. Not part
// of the real OpenMaya: it exists only in the stand-in, which lives in one
// shared library, so there is one journal per process however many modules
// link it.
#ifndef OPENMAYA_STANDIN_TESTING_MELJOURNAL_H_
#define OPENMAYA_STANDIN_TESTING_MELJOURNAL_H_

#include <maya/MTypes.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace openmaya_testing {

struct JournalEntry {
  std::string command;  // the command text, UTF-8
  bool displayEnabled;
  bool undoEnabled;
  std::thread::id thread;  // the calling thread
  // pthread_self() of the calling thread: the number Python's
  // threading.get_ident() reports for it.
  unsigned long threadIdent;
  bool failed;  // the call returned a failure status
};

// A copy of the journal, oldest first.
OPENMAYA_EXPORT std::vector<JournalEntry> MelJournal();
OPENMAYA_EXPORT void ClearMelJournal();

// Blocks until the journal holds at least `count` entries or `timeoutMs`
// milliseconds pass; returns whether the count was reached.
OPENMAYA_EXPORT bool WaitForMelJournal(std::size_t count, int timeoutMs);

// Failure switches: a failing command is still journaled, marked failed,
// and its call returns MS::kFailure.
// The next `count` commands fail, whatever their text (0 cancels).
OPENMAYA_EXPORT void FailNextMelCommands(int count);
// Every command whose text equals `command` exactly fails, until cleared.
OPENMAYA_EXPORT void FailMelCommand(const std::string& command);
// Turns off both switches.
OPENMAYA_EXPORT void ClearMelFailures();

}  // namespace openmaya_testing

#endif  // OPENMAYA_STANDIN_TESTING_MELJOURNAL_H_
