// MGlobal: the application-wide services of OpenMaya that the system uses,
// running MEL and Python commands.
#ifndef OPENMAYA_STANDIN_MGLOBAL_H_
#define OPENMAYA_STANDIN_MGLOBAL_H_

#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypes.h>

class OPENMAYA_EXPORT MGlobal {
 public:
  // MEL cannot run here: the command is written to the process-wide journal
  // of <maya/testing/MelJournal.h> and succeeds unless a test asked for it
  // to fail. Safe from any thread.
  static MStatus executeCommand(const MString& command,
                                bool displayEnabled = false,
                                bool undoEnabled = false);

  // Runs the source as a module body in the embedded interpreter's
  // __main__, taking the GIL for the call (the caller may or may not hold
  // it). On an exception the traceback goes to sys.stderr and the result is
  // kFailure; kFailure also when no interpreter is running.
  static MStatus executePythonCommand(const MString& command,
                                      bool displayEnabled = false,
                                      bool undoEnabled = false);

 private:
  MGlobal() = delete;
};

#endif  // OPENMAYA_STANDIN_MGLOBAL_H_
