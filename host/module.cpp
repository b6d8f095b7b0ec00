// The Python extension module cef_zarvel.
#include "bridge/python_compat.h"

BOOST_PYTHON_MODULE(cef_zarvel) {}
