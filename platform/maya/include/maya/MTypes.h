// Basic definitions shared by the OpenMaya headers of this stand-in.
#ifndef OPENMAYA_STANDIN_MTYPES_H_
#define OPENMAYA_STANDIN_MTYPES_H_

// The API level the system is written against (Maya 2018).
#define MAYA_API_VERSION 20180000

// The stand-in is a shared library like the real OpenMaya; its classes are
// exported by name so that every module of a process shares one copy.
#define OPENMAYA_EXPORT __attribute__((visibility("default")))

#endif  // OPENMAYA_STANDIN_MTYPES_H_
