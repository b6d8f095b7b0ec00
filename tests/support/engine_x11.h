// X11 helpers for the page-engine tests: host windows, geometry, and input
// through the XTest extension (as a user's mouse would give it).
#ifndef ZARVEL_TESTS_CPP_SUPPORT_ENGINE_X11_H_
#define ZARVEL_TESTS_CPP_SUPPORT_ENGINE_X11_H_

#include <string>

namespace engine_test {

struct Geometry {
  bool exists = false;
  bool mapped = false;
  unsigned long parent = 0;
  int x = 0;  // relative to the parent
  int y = 0;
  int width = 0;
  int height = 0;
  int root_x = 0;  // on the screen
  int root_y = 0;
};

// A mapped top-level window on the default display; 0 without a display.
unsigned long CreateHostWindow(int x, int y, int width, int height);
void DestroyHostWindow(unsigned long window);
Geometry GetGeometry(unsigned long window);
// Moves the pointer to screen point (x, y) and presses and releases
// |button| (1 left, 3 right) through XTest; false without XTest.
bool Click(int x, int y, int button);
// Writes a PNG of the whole screen (xwd piped into ImageMagick).
bool Screenshot(const std::string& png_path);

}  // namespace engine_test

#endif  // ZARVEL_TESTS_CPP_SUPPORT_ENGINE_X11_H_
