// schemes/mime_types.h: the MIME type a served name gets.
#include <gtest/gtest.h>

#include "schemes/mime_types.h"

namespace {

// Feeds a table of names to MimeTypeForName and compares each returned type with the expected one.
// A row pairs the name, which may be a bare file name or a path with either separator, with its
// type. Names without a recognised extension expect text/html, so that fallback is part of the
// contract.
struct MimeRow {
  const char* name;
  const char* mime_type;
};

// The letter case of the extension does not matter: page.HTM and logo.PNG get the types of their
// lower-case forms. For dir.css/ the last segment is empty, so the folder's own extension is not
// used.
TEST(MimeTypeForName, DecidesByTheExtensionOfTheLastSegment) {
  const MimeRow rows[] = {
      {"index.html", "text/html"},
      {"page.HTM", "text/html"},
      {"app.js", "application/javascript"},
      {"module.mjs", "application/javascript"},
      {"style.css", "text/css"},
      {"data.json", "application/json"},
      {"style.css.map", "application/json"},
      {"icon.svg", "image/svg+xml"},
      {"logo.PNG", "image/png"},
      {"photo.jpg", "image/jpeg"},
      {"photo.jpeg", "image/jpeg"},
      {"anim.gif", "image/gif"},
      {"pic.webp", "image/webp"},
      {"favicon.ico", "image/x-icon"},
      {"font.woff", "font/woff"},
      {"font.woff2", "font/woff2"},
      {"font.ttf", "font/ttf"},
      {"font.otf", "font/otf"},
      {"code.wasm", "application/wasm"},
      {"notes.txt", "text/plain"},
      {"feed.xml", "application/xml"},
      {"clip.mp4", "video/mp4"},
      {"clip.webm", "video/webm"},
      {"sound.mp3", "audio/mpeg"},
      {"sound.WAV", "audio/wav"},
      // No known extension: the page type.
      {"README", "text/html"},
      {"archive.tar.gz", "text/html"},
      {"trailing.", "text/html"},
      {"", "text/html"},
      // Only the last segment counts, with either separator.
      {"D:/site.js/res/page.html", "text/html"},
      {"D:/site.js/res/README", "text/html"},
      {"ui.svg/main.js", "application/javascript"},
      {"dir.css/", "text/html"},
      {"C:\\res\\icons\\add.svg", "image/svg+xml"},
      {"images/Logo.PNG", "image/png"},
      // The last extension wins over earlier ones.
      {"icon.svg.js", "application/javascript"},
      {"bundle.js.gz", "text/html"},
  };
  // The name is printed on failure because the loop shares one check.
  for (const MimeRow& row : rows)
    EXPECT_EQ(MimeTypeForName(row.name), row.mime_type) << row.name;
}

}  // namespace
