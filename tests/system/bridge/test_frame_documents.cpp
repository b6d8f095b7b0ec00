// bridge/frame_documents.h: which document each frame of each view shows.
// A frame's load changes its own mark only, a main-frame load every frame's
// of its view, a close every frame's of that view; other views keep theirs.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bridge/frame_documents.h"

namespace {

using Key = std::pair<int, int64_t>;  // browser id, frame id
using Mark = zarvel::FrameDocuments::Mark;

// Two views, each with a main frame (10, 20) and two inner ones.
const Key kFrames[] = {{1, 10}, {1, 11}, {1, 12}, {2, 20}, {2, 21}, {2, 22}};

// Documents that have seen some history: a load on every view's main frame,
// then on every inner frame, so that a reset to nothing would show too.
void LoadEverything(zarvel::FrameDocuments* documents) {
  documents->LoadStarted(1, 10, true);
  documents->LoadStarted(2, 20, true);
  for (const Key& key : kFrames) {
    if (key.second % 10 != 0)
      documents->LoadStarted(key.first, key.second, false);
  }
}

std::vector<Mark> Marks(const zarvel::FrameDocuments& documents) {
  std::vector<Mark> marks;
  for (const Key& key : kFrames)
    marks.push_back(documents.Current(key.first, key.second));
  return marks;
}

TEST(FrameDocuments, EachEventChangesTheMarksOfItsFramesOnly) {
  struct Row {
    const char* what;
    void (*event)(zarvel::FrameDocuments*);
    std::set<Key> changed;
  };
  const Row rows[] = {
      {"an inner frame's load",
       [](zarvel::FrameDocuments* d) { d->LoadStarted(1, 11, false); },
       {{1, 11}}},
      {"the same inner frame's second load",
       [](zarvel::FrameDocuments* d) {
         d->LoadStarted(1, 11, false);
         d->LoadStarted(1, 11, false);
       },
       {{1, 11}}},
      {"a frame never seen before starts its first load",
       [](zarvel::FrameDocuments* d) { d->LoadStarted(1, 13, false); },
       {}},
      {"the main frame's load",
       [](zarvel::FrameDocuments* d) { d->LoadStarted(1, 10, true); },
       {{1, 10}, {1, 11}, {1, 12}}},
      {"the other view's main frame's load",
       [](zarvel::FrameDocuments* d) { d->LoadStarted(2, 20, true); },
       {{2, 20}, {2, 21}, {2, 22}}},
      {"the view's close",
       [](zarvel::FrameDocuments* d) { d->BrowserClosed(2); },
       {{2, 20}, {2, 21}, {2, 22}}},
      {"the close of a view that never loaded",
       [](zarvel::FrameDocuments* d) { d->BrowserClosed(3); },
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    zarvel::FrameDocuments documents;
    LoadEverything(&documents);
    const std::vector<Mark> before = Marks(documents);
    row.event(&documents);
    const std::vector<Mark> after = Marks(documents);
    for (size_t i = 0; i < before.size(); ++i) {
      const Key& key = kFrames[i];
      const bool changed = row.changed.count(key) != 0;
      EXPECT_EQ(documents.IsCurrent(key.first, key.second, before[i]), !changed)
          << "browser " << key.first << " frame " << key.second;
      EXPECT_EQ(after[i] == before[i], !changed)
          << "browser " << key.first << " frame " << key.second;
    }
  }
}

// A mark never comes back: a frame's later loads, the main frame's loads
// (which reset the inner frames' own counts) and the view's close all
// leave every earlier document behind for good.
TEST(FrameDocuments, NoLaterDocumentTakesAnEarlierOnesMark) {
  zarvel::FrameDocuments documents;
  std::vector<Mark> seen;
  auto expect_new = [&](const std::string& what) {
    const Mark mark = documents.Current(1, 11);
    for (const Mark& earlier : seen) {
      EXPECT_FALSE(earlier == mark) << what;
    }
    seen.push_back(mark);
  };
  documents.LoadStarted(1, 10, true);
  expect_new("main load");
  documents.LoadStarted(1, 11, false);
  expect_new("inner load");
  documents.LoadStarted(1, 11, false);
  expect_new("inner load again");
  documents.LoadStarted(1, 10, true);
  expect_new("main load again, inner count reset");
  documents.LoadStarted(1, 11, false);
  expect_new("inner load after the reset");
  documents.LoadStarted(1, 11, false);
  expect_new("second inner load after the reset");
  documents.BrowserClosed(1);
  expect_new("close");
}

}  // namespace
