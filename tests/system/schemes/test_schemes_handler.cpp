// The "client" scheme's resource handler, called directly: MIME types, the
// not-found page, the archive and folder readers, delivery of the body, the
// CORS answer, and the routing of URLs as a process without the scheme's
// standard registration parses them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "include/cef_request.h"
#include "schemes/client_routes.h"
#include "schemes/client_scheme_handler.h"
#include "schemes/mime_types.h"
#include "schemes/real_path.h"
#include "schemes/resource_readers.h"
#include "test_schemes_fixtures.h"

namespace {

using namespace zarvel_scheme_tests;

// --- MIME types -------------------------------------------------------------

struct MimeRow {
  const char* name;
  const char* mime_type;
};

// A row pairs a name with its expected type, and only the text after the last dot of the last
// segment decides. So "style.css.map" is JSON by its "map", while "dir.css/" ends in an empty
// segment and falls back to the page type, as a name with no extension does.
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
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed name
  // tells which row failed.
  for (const MimeRow& row : rows)
    EXPECT_EQ(MimeTypeForName(row.name), row.mime_type) << row.name;
}

// --- The not-found page ------------------------------------------------------

TEST(NotFoundPage, HasTheFixedPrefixAndSuffix) {
  // Spelled out here instead of taken from the NotFoundPage helper, so a change made to both the
  // helper and the handler would still be noticed. The sizes add up as 88 for the prefix, 11 for
  // "Tool.zarvel" and 7 for the closing body tag, which gives 106.
  const std::string prefix =
      "<html><head><title>Not Found File</title></head>"
      "<body bgcolor=\"white\">Cannot Serve File:";
  EXPECT_EQ(prefix.size(), 88u);
  const std::string body = ZarvelClientSchemeHandler::NotFoundBody("Tool.zarvel");
  EXPECT_EQ(body, prefix + "Tool.zarvel</body>");
  EXPECT_EQ(body.size(), 106u);
}

// The name comes from the URL, so it must appear in the page as text. Escaping takes no account of
// references already in the name: an ampersand that begins one is escaped again, so the reader
// sees the name exactly as it was asked for.
TEST(NotFoundPage, EscapesMarkupCharactersInTheName) {
  const struct {
    const char* name;
    const char* shown;
  } rows[] = {
      {"a&b.zarvel", "a&amp;b.zarvel"},
      {"<b>.zarvel", "&lt;b&gt;.zarvel"},
      {"say \"hi\".zarvel", "say &quot;hi&quot;.zarvel"},
      {"it's.zarvel", "it&#39;s.zarvel"},
      {"&amp;", "&amp;amp;"},
      // Everything else is copied unchanged, bytes beyond ASCII included.
      {"C:\\Tools/My%20T\xC3\xB6\x6Fl.zarvel", "C:\\Tools/My%20T\xC3\xB6\x6Fl.zarvel"},
  };
  for (const auto& row : rows) {
    // The NotFoundPage helper only joins strings and escapes nothing, so the rows carry the
    // escaped form written by hand.
    EXPECT_EQ(ZarvelClientSchemeHandler::NotFoundBody(row.name),
              NotFoundPage(row.shown))
        << row.name;
  }
}

TEST(NotFoundPage, NeverLetsMarkupThrough) {
  // Mixes both kinds of quotes, angle brackets and a ready-made reference at the end, so that each
  // kind of character that needs escaping occurs in one name.
  const std::string name =
      "<script>alert(\"x\" + 'y')</script><img src=x onerror=a()>&lt;";
  const std::string body = ZarvelClientSchemeHandler::NotFoundBody(name);
  const std::string prefix = NotFoundPage("");
  // With an empty name the page is just the head followed by the 7 characters of the closing body
  // tag; cutting those off leaves the part that stands before the name.
  const std::string head = prefix.substr(0, prefix.size() - 7);
  // These two must be ASSERTs: the slice below subtracts both lengths from the body's size, which
  // would wrap around to a huge number if the body were shorter than its frame.
  ASSERT_EQ(body.compare(0, head.size(), head), 0);
  ASSERT_EQ(body.compare(body.size() - 7, 7, "</body>"), 0);
  const std::string shown = body.substr(head.size(), body.size() - head.size() - 7);
  // The ampersand is missing from this set because the escaped text is full of them; the loop
  // below checks those one by one.
  EXPECT_EQ(shown.find_first_of("<>\"'"), std::string::npos) << shown;
  // Every ampersand starts one of the five references.
  for (size_t at = shown.find('&'); at != std::string::npos;
       at = shown.find('&', at + 1)) {
    // rfind with position 0 can match only at the very start, so each comparison is a "starts
    // with" test on the text from this ampersand on.
    const std::string rest = shown.substr(at);
    EXPECT_TRUE(rest.rfind("&amp;", 0) == 0 || rest.rfind("&lt;", 0) == 0 ||
                rest.rfind("&gt;", 0) == 0 || rest.rfind("&quot;", 0) == 0 ||
                rest.rfind("&#39;", 0) == 0)
        << rest;
  }
}

// --- Tool archives -------------------------------------------------------

class ArchiveReading : public ::testing::Test {
 protected:
  // The requests name archives by relative paths such as "Tool.zarvel", so the working directory
  // has to be the temporary folder before a request is served.
  void SetUp() override {
    cwd_.emplace(dir_.path());
    // The order of the entries matters: "Readme.txt" must precede "README.TXT" for the test of
    // names that differ only in case. The empty member and the folder entry are there to be
    // refused.
    WriteZip(dir_.path() / "Tool.zarvel",
             {{"index.html", "<p>index</p>"},
              {"images/logo.png", "PNG!"},
              {"empty.txt", ""},
              {"folder/", ""},
              {"Readme.txt", "first"},
              {"README.TXT", "second"},
              {"big.bin", big_}});
    WriteBytes(dir_.path() / "Fake.zarvel", "this is no zip archive");
    std::ifstream in(dir_.path() / "Tool.zarvel", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    const std::string whole((std::istreambuf_iterator<char>(in)),
                            std::istreambuf_iterator<char>());
    // A ZIP file keeps its central directory at the end, so the first half still begins like an
    // archive but has no directory to find members by.
    WriteBytes(dir_.path() / "Truncated.zarvel", whole.substr(0, whole.size() / 2));
    WriteBytes(dir_.path() / "Empty.zarvel", "");
    // A folder with an archive's name: it passes a check of the name and can fail only when it is
    // opened or read.
    fs::create_directories(dir_.path() / "Folder.zarvel");
  }

  // Calls the archive route directly, without URL parsing or the choice of a route, so |path| must
  // already have the form "//zarvel/archive/member". Each call uses a new handler because a
  // handler carries the state of one response.
  Answer Serve(const std::string& path) {
    CefRefPtr<ZarvelClientSchemeHandler> handler = new ZarvelClientSchemeHandler();
    return Drive(handler, [&](CefRefPtr<CefCallback> callback) {
      return handler->ServeFromArchive(path, callback);
    });
  }

  // Members are destroyed in reverse order, so |cwd_| leaves the temporary folder before |dir_|
  // deletes it. Keep |dir_| declared first.
  TempDir dir_;
  // Optional because entering the folder happens in SetUp; ScopedCwd has no default constructor.
  std::optional<ScopedCwd> cwd_;
  // Longer than one 65536 byte read, so delivering it takes two chunks and exercises the offset
  // kept between reads.
  const std::string big_ = PatternBytes(100000);
};

TEST_F(ArchiveReading, FindsAMemberRegardlessOfCase) {
  const Answer answer = Serve("//zarvel/Tool.zarvel/Images/Logo.PNG");
  ASSERT_TRUE(answer.handled);
  // Drive takes this count as soon as the start function returns, so the handler must have
  // signalled exactly once by then, not at some later time.
  EXPECT_EQ(answer.continued, 1);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.status_text, "OK");
  EXPECT_EQ(answer.body, "PNG!");
  // The type comes from the path as asked, here with an upper-case ".PNG".
  EXPECT_EQ(answer.mime_type, "image/png");
}

// The second request spells the second entry's name exactly and still gets the first one: an exact
// match has no priority over the order in the archive.
TEST_F(ArchiveReading, OfMembersDifferingOnlyInCaseTheFirstWins) {
  EXPECT_EQ(Serve("//zarvel/Tool.zarvel/readme.txt").body, "first");
  EXPECT_EQ(Serve("//zarvel/Tool.zarvel/README.TXT").body, "first");
}

// The page shows the part up to and including ".zarvel" and leaves the member out. In
// "Tool.zarvelx/index.html" no such archive name ends at a slash, so the whole rest of the path is
// shown.
TEST_F(ArchiveReading, UnservableRequestsGetTheNotFoundPageNamingTheArchive) {
  const struct {
    const char* path;
    const char* archive;
  } rows[] = {
      {"//zarvel/Tool.zarvel/empty.txt", "Tool.zarvel"},       // zero size
      {"//zarvel/Tool.zarvel/folder/", "Tool.zarvel"},         // folder entry
      {"//zarvel/Tool.zarvel/folder", "Tool.zarvel"},
      {"//zarvel/Tool.zarvel/missing.html", "Tool.zarvel"},    // no member
      {"//zarvel/Tool.zarvel/", "Tool.zarvel"},                // empty member
      {"//zarvel/Tool.zarvel", "Tool.zarvel"},                 // no member
      {"//zarvel/Missing.zarvel/index.html", "Missing.zarvel"},  // no archive
      {"//zarvel/Fake.zarvel/index.html", "Fake.zarvel"},      // not a ZIP
      {"//zarvel/Truncated.zarvel/index.html", "Truncated.zarvel"},
      {"//zarvel/Empty.zarvel/index.html", "Empty.zarvel"},
      {"//zarvel/Folder.zarvel/index.html", "Folder.zarvel"},  // a folder
      {"//zarvel/Tool.zarvelx/index.html", "Tool.zarvelx/index.html"},
      {"//zarvel/<i>.zarvel/index.html", "&lt;i&gt;.zarvel"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const Answer answer = Serve(row.path);
    ASSERT_TRUE(answer.handled);
    // A not-found page is an ordinary response to the runtime: the request counts as handled and
    // the callback continues once, just as for a served member.
    EXPECT_EQ(answer.continued, 1);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.status_text, "Not Found");
    EXPECT_EQ(answer.mime_type, "text/html");
    EXPECT_EQ(answer.body, NotFoundPage(row.archive));
    EXPECT_EQ(answer.length, static_cast<int64>(answer.body.size()));
  }
}

// The missing member's name does not count towards the length, since the page names only the
// archive.
TEST_F(ArchiveReading, NotFoundForToolZarvelIs106Bytes) {
  const Answer answer = Serve("//zarvel/Tool.zarvel/missing.html");
  EXPECT_EQ(answer.length, 106);
  EXPECT_EQ(answer.body.size(), 106u);
}

TEST_F(ArchiveReading, DeliversALargeMemberIn65536ByteChunks) {
  const Answer answer = Serve("//zarvel/Tool.zarvel/big.bin");
  ASSERT_TRUE(answer.handled);
  EXPECT_EQ(answer.length, 100000);
  // 65536 + 34464 = 100000. The end is not announced with the last bytes; it takes a third call,
  // which returns false with a count of zero.
  EXPECT_EQ(answer.chunks, (std::vector<int>{65536, 34464}));
  EXPECT_EQ(answer.final_bytes_read, 0);
  // Compared inside EXPECT_TRUE, so a mismatch prints a short message instead of two strings of
  // 100000 bytes.
  EXPECT_TRUE(answer.body == big_);
}

TEST_F(ArchiveReading, ReaderOpensOnlyZarvelFiles) {
  // Called directly, the reader refuses any other name, even of a readable
  // archive, and a name cut short by a NUL.
  fs::copy_file(dir_.path() / "Tool.zarvel", dir_.path() / "Tool.zip");
  // This copy gives the NUL case below its meaning. The string of 12 characters is "Tool", a NUL
  // and ".zarvel"; it ends in the right extension, but as a C string it reads "Tool", which is now
  // a valid archive. A refusal therefore cannot be put down to a file that does not exist.
  fs::copy_file(dir_.path() / "Tool.zarvel", dir_.path() / "Tool");
  // A marker value: the refused calls must leave the output as it was, and the successful one must
  // replace it.
  std::string body = "untouched";
  EXPECT_FALSE(ReadArchiveMemberForTesting("Tool.zip", "index.html", &body));
  EXPECT_FALSE(ReadArchiveMemberForTesting(std::string("Tool\0.zarvel", 12),
                                           "index.html", &body));
  EXPECT_FALSE(ReadArchiveMemberForTesting("", "index.html", &body));
  EXPECT_EQ(body, "untouched");
  EXPECT_TRUE(ReadArchiveMemberForTesting("Tool.zarvel", "index.html", &body));
  EXPECT_EQ(body, "<p>index</p>");
}

// --- The internal folder --------------------------------------------------

class InternalReading : public ::testing::Test {
 protected:
  // The files are written before the setting is made. The tests that need another folder put a
  // ScopedEnv of their own on top of |env_|, which gives this folder back when it ends.
  void SetUp() override {
    folder_ = dir_.path() / "res";
    WriteBytes(folder_ / "empty.css", "");
    WriteBytes(folder_ / "big.bin", big_);
    WriteBytes(folder_ / "panel" / "main.html", "panel main");
    fs::create_directories(folder_ / "sub");
    // ScopedEnv writes the variable and also reports the write to the kept setting; requests read
    // the latter, so changing the variable alone would not reach them.
    env_.emplace("CEF_ZARVEL_INTERNAL", folder_.string());
  }

  // Enters the internal route directly, so ".." and backslashes in |path| arrive as written, with
  // no URL parser to resolve them first. |path| must begin with "//internal/".
  Answer Serve(const std::string& path) {
    CefRefPtr<ZarvelClientSchemeHandler> handler = new ZarvelClientSchemeHandler();
    return Drive(handler, [&](CefRefPtr<CefCallback> callback) {
      return handler->ServeFromInternalFolder(path, callback);
    });
  }

  // Declared before |env_| and so destroyed after it: the setting stops naming this folder before
  // the folder is removed.
  TempDir dir_;
  fs::path folder_;
  std::optional<ScopedEnv> env_;
  const std::string big_ = PatternBytes(100000, 7);
};

// Differs from the archive route on purpose of the format: here a file of zero bytes is a valid
// answer with status 200, while an archive member of zero size gets the not-found page.
TEST_F(InternalReading, ServesAnEmptyFileWithLengthZero) {
  const Answer answer = Serve("//internal/empty.css");
  ASSERT_TRUE(answer.handled);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.mime_type, "text/css");
  EXPECT_EQ(answer.length, 0);
  EXPECT_TRUE(answer.chunks.empty());  // the first read already ends it
  EXPECT_EQ(answer.final_bytes_read, 0);
}

TEST_F(InternalReading, AnswersAFolderAsNotFound) {
  for (const char* path : {"//internal/sub", "//internal/sub/", "//internal/"}) {
    SCOPED_TRACE(path);
    const Answer answer = Serve(path);
    ASSERT_TRUE(answer.handled);
    EXPECT_EQ(answer.status, 404);
    // "//internal/" has 11 characters, so this leaves the part below the folder: "sub", "sub/" or
    // nothing.
    const std::string relative = std::string(path).substr(11);
    // A single trailing slash is dropped from the name shown, so "sub" and "sub/" give the same
    // page. For the folder itself the name ends in the slash that joins folder and path.
    const std::string shown =
        folder_.string() + "/" + (relative.empty() ? "" : "sub");
    EXPECT_EQ(answer.body, NotFoundPage(shown));
  }
}

// The split is the same as for an archive member, so the two ways of reading a resource look alike
// to the runtime.
TEST_F(InternalReading, DeliversALargeFileIn65536ByteChunks) {
  const Answer answer = Serve("//internal/big.bin");
  ASSERT_TRUE(answer.handled);
  EXPECT_EQ(answer.length, 100000);
  EXPECT_EQ(answer.chunks, (std::vector<int>{65536, 34464}));
  EXPECT_EQ(answer.final_bytes_read, 0);
  EXPECT_TRUE(answer.body == big_);
}

// The caller's buffer size limits each read: the 10 bytes of "panel main" come as 4, 4 and 2 when
// at most 4 are wanted.
TEST_F(InternalReading, SmallerWantsGiveSmallerChunks) {
  CefRefPtr<ZarvelClientSchemeHandler> handler = new ZarvelClientSchemeHandler();
  const Answer answer = Drive(
      handler,
      [&](CefRefPtr<CefCallback> callback) {
        return handler->ServeFromInternalFolder("//internal/panel/main.html",
                                                callback);
      },
      4);
  EXPECT_EQ(answer.chunks, (std::vector<int>{4, 4, 2}));
  EXPECT_EQ(answer.body, "panel main");
}

TEST_F(InternalReading, AnUnreadableFileIsNotFound) {
  // Permission bits do not stop root from reading, so the file would be served and the check below
  // would fail for a reason unrelated to the handler.
  if (geteuid() == 0)
    GTEST_SKIP() << "root reads every file";
  WriteBytes(folder_ / "locked.txt", "locked");
  // Mode 0 takes away all access to the file. The temporary folder can still be cleaned up,
  // because deleting a file needs rights on its folder, not on the file.
  ASSERT_EQ(chmod((folder_ / "locked.txt").c_str(), 0), 0);
  const Answer answer = Serve("//internal/locked.txt");
  EXPECT_EQ(answer.status, 404);
}

// Symbolic links inside the folder are followed: only whoever controls the
// folder can place them, and a URL can neither create one nor name a path
// outside the folder to begin with.
// Links are followed while they stay inside the folder's real path; one
// that leads out of it (to /etc, say) serves nothing.
TEST_F(InternalReading, FollowsLinksOnlyWhileTheyStayInsideTheFolder) {
  // "shared" lies beside the served folder, not in it, and the file does exist; the links to it
  // are refused for where they lead, not because their target is missing.
  WriteBytes(dir_.path() / "shared" / "lib.js", "shared()");
  fs::create_directory_symlink(dir_.path() / "shared", folder_ / "out");
  fs::create_symlink(dir_.path() / "shared" / "lib.js", folder_ / "out.js");
  // A relative link is resolved from the folder that holds it: from "res/panel" two steps up lead
  // to the temporary folder, and from there into "shared". It leaves the folder although its text
  // names no absolute path.
  fs::create_symlink("../../shared/lib.js", folder_ / "panel" / "rel.js");
  fs::create_directory_symlink("panel", folder_ / "inside");
  // The link and its target have different extensions, which shows which of the two names decides
  // the type.
  fs::create_symlink("main.html", folder_ / "panel" / "alias.js");
  fs::create_symlink("missing.html", folder_ / "dangling.html");
  const struct {
    const char* path;
    const char* body;  // null: not found
    const char* mime_type;
  } rows[] = {
      {"//internal/out/lib.js", nullptr, "text/html"},
      {"//internal/out.js", nullptr, "text/html"},
      {"//internal/panel/rel.js", nullptr, "text/html"},
      {"//internal/dangling.html", nullptr, "text/html"},
      {"//internal/inside/main.html", "panel main", "text/html"},
      // The type comes from the name asked for, not the link's target.
      {"//internal/panel/alias.js", "panel main", "application/javascript"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const Answer answer = Serve(row.path);
    ASSERT_TRUE(answer.handled);
    EXPECT_EQ(answer.status, row.body ? 200 : 404);
    EXPECT_EQ(answer.mime_type, row.mime_type);
    if (row.body) {
      EXPECT_EQ(answer.body, row.body);
    } else {
      // The page repeats the path that was asked for; it does not reveal where a link points.
      EXPECT_EQ(answer.body,
                NotFoundPage(folder_.string() + "/" +
                             std::string(row.path).substr(11)));
    }
  }
  // The folder itself may be reached through a link.
  fs::create_directory_symlink(folder_, dir_.path() / "linked_res");
  // Covers |env_| until the end of the test. The link resolves to the same folder, so an ordinary
  // page must still count as inside and the link that leads out must still be refused.
  ScopedEnv env("CEF_ZARVEL_INTERNAL", (dir_.path() / "linked_res").string());
  EXPECT_EQ(Serve("//internal/panel/main.html").body, "panel main");
  EXPECT_EQ(Serve("//internal/out/lib.js").status, 404);
}

// These paths need not exist; the function is given two path strings. A shared beginning is not
// enough: "/resource/a" starts with "/res", but the next character is no separator. The folder
// itself does not lie below itself, with or without a final slash, and a folder given as "/res/"
// or "/" needs no further separator.
TEST(RealPath, BelowMeansStrictlyInsideTheFolder) {
  const struct {
    const char* folder;
    const char* path;
    bool below;
  } rows[] = {
      {"/res", "/res/a", true},         {"/res", "/res/a/b", true},
      {"/res", "/res", false},          {"/res", "/resource/a", false},
      {"/res", "/re", false},           {"/res/", "/res/a", true},
      {"/", "/etc/passwd", true},       {"/res", "/other/res/a", false},
      {"/res", "/res/", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.folder) + " " + row.path);
    EXPECT_EQ(zarvel::LiesBelow(row.folder, row.path), row.below);
  }
}

TEST_F(InternalReading, TheTypeComesFromTheFileNameNotTheFolder) {
  // A parent folder with ".js" in its name is the trap here: if the search for an extension ran
  // over the whole path, "README" would be taken for a script.
  const fs::path odd = dir_.path() / "site.js" / "res";
  WriteBytes(odd / "page.html", "page");
  WriteBytes(odd / "README", "readme");
  ScopedEnv env("CEF_ZARVEL_INTERNAL", odd.string());
  EXPECT_EQ(Serve("//internal/page.html").mime_type, "text/html");
  EXPECT_EQ(Serve("//internal/README").mime_type, "text/html");
}

TEST_F(InternalReading, RefusesParentReferencesWhateverTheSeparator) {
  // Every one of these would reach an existing file outside the folder (or
  // the folder's own files by a detour) if it were opened.
  WriteBytes(dir_.path() / "secret.txt", "secret");
  // On this file system "..." is an ordinary folder name and the file in it exists, so the 404 for
  // that row comes from the refusal of the name and not from a failed open.
  WriteBytes(folder_ / "panel" / "..." / "x.txt", "dots");
  const char* paths[] = {
      "//internal/../secret.txt",
      "//internal/panel/../../secret.txt",
      "//internal/panel/..\\..\\secret.txt",
      "//internal/..\\secret.txt",
      "//internal/panel\\..\\main.html",
      "//internal/panel/../panel/main.html",
      "//internal/panel/.../x.txt",
      "//internal/panel/.. /main.html",
      "//internal/..",
  };
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    const Answer answer = Serve(path);
    ASSERT_TRUE(answer.handled);
    EXPECT_EQ(answer.status, 404);
    // The refused path is shown just as it came, with its dots and backslashes, and not in a
    // resolved form.
    std::string relative = std::string(path).substr(11);
    EXPECT_EQ(answer.body, NotFoundPage(folder_.string() + "/" + relative));
  }
  // A single dot stays inside the folder and is allowed.
  EXPECT_EQ(Serve("//internal/./panel/./main.html").body, "panel main");
}

TEST_F(InternalReading, RefusesANameWithAnEmbeddedNul) {
  // The length is given because a plain literal would stop at the NUL: 26 characters of path, the
  // NUL and the 4 of ".txt" make 31. Cut at the NUL, the path would name the existing page and be
  // served.
  const std::string path("//internal/panel/main.html\0.txt", 31);
  EXPECT_EQ(Serve(path).status, 404);
}

TEST_F(InternalReading, WithoutTheFolderSettingNothingIsServed) {
  // The composed path would be "/panel/main.html"; with the setting gone
  // nothing is read even where such a path exists.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    // No value removes the variable, an empty string sets it to nothing, and both must count as no
    // folder. The scope ends with each pass, so the second case starts again from the fixture's
    // folder.
    ScopedEnv env("CEF_ZARVEL_INTERNAL", value);
    const Answer answer = Serve("//internal/panel/main.html");
    ASSERT_TRUE(answer.handled);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, NotFoundPage("/panel/main.html"));
  }
}

// Folder and path are joined with a slash without looking at how the folder ends. The page for a
// missing file therefore shows two slashes in a row, while opening works because the file system
// treats them as one.
TEST_F(InternalReading, AFolderSettingEndingInASeparatorKeepsIt) {
  ScopedEnv env("CEF_ZARVEL_INTERNAL", folder_.string() + "/");
  EXPECT_EQ(Serve("//internal/panel/main.html").body, "panel main");
  EXPECT_EQ(Serve("//internal/missing.html").body,
            NotFoundPage(folder_.string() + "//missing.html"));
}

TEST_F(InternalReading, AWriteOfTheSettingTakesEffectWithTheNextRequest) {
  const fs::path other = dir_.path() / "other";
  WriteBytes(other / "panel" / "main.html", "other main");
  EXPECT_EQ(Serve("//internal/panel/main.html").body, "panel main");
  {
    // Going out of this block is a write as well: the destructor sets the earlier folder again,
    // and the request after the block must already see it.
    ScopedEnv env("CEF_ZARVEL_INTERNAL", other.string());
    EXPECT_EQ(Serve("//internal/panel/main.html").body, "other main");
  }
  EXPECT_EQ(Serve("//internal/panel/main.html").body, "panel main");
}

// A folder whose path is exactly |length| characters long.
fs::path FolderOfLength(const fs::path& base, size_t length) {
  // Builds the path from pieces of at most 100 characters, since common file systems limit a
  // single name to 255 bytes. With a start of 12 characters and a length of 255 the size grows to
  // 112, 113, 213, 214 and then 255, the last piece being 41. If exactly one place is left after a
  // piece, the slash fills it. |length| must be greater than the size of |base| plus its slash.
  std::string path = base.string() + "/";
  while (path.size() < length) {
    const size_t piece = std::min<size_t>(100, length - path.size());
    path += std::string(piece, 'd');
    if (path.size() < length)
      path += "/";
  }
  // Fails when |base| is already too long for |length|: the loop then never runs and the path
  // keeps its starting size.
  EXPECT_EQ(path.size(), length);
  fs::create_directories(path);
  return path;
}

TEST_F(InternalReading, FolderSettingsOfAnyLengthAreUsedWhole) {
  // The passes share one base, so their folders overlap: a value of 257 characters cut to 256 can
  // name the folder made in the pass before. That is why the page contains its own length; a body
  // of "long 256" in place of "long 257" gives the cut away.
  for (size_t length : {255u, 256u, 257u, 300u, 1000u, 3000u}) {
    SCOPED_TRACE(length);
    const fs::path folder = FolderOfLength(dir_.path() / "long", length);
    WriteBytes(folder / "page.html", "long " + std::to_string(length));
    ScopedEnv env("CEF_ZARVEL_INTERNAL", folder.string());
    // Replaces the value ScopedEnv has just reported with one read from the environment, so the
    // requests below depend on the load returning long values whole.
    zarvel::LoadInternalFolderSetting();
    EXPECT_EQ(zarvel::InternalFolderSetting(), folder.string());
    const Answer answer = Serve("//internal/page.html");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "long " + std::to_string(length));
    EXPECT_EQ(Serve("//internal/missing").body,
              NotFoundPage(folder.string() + "/missing"));
  }
}

// Loading reads the environment itself, whoever wrote it.
TEST(FolderSetting, LoadingReadsTheEnvironment) {
  const struct {
    const char* value;  // null: unset
    const char* expected;
  } rows[] = {{nullptr, ""}, {"", ""}, {"D:/res", "D:/res"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value ? row.value : "(unset)");
    // Puts a wrong value into the kept setting first. Without it, a load that did nothing would
    // pass the unset and the empty row, as the setting could be empty already.
    zarvel::NoteEnvironmentWrite("CEF_ZARVEL_INTERNAL", "stale");
    if (row.value)
      setenv("CEF_ZARVEL_INTERNAL", row.value, 1);
    else
      unsetenv("CEF_ZARVEL_INTERNAL");
    zarvel::LoadInternalFolderSetting();
    EXPECT_EQ(zarvel::InternalFolderSetting(), row.expected);
  }
  // The variable and the kept setting belong to the process and outlive this test, so both are
  // emptied for the tests that run after it.
  unsetenv("CEF_ZARVEL_INTERNAL");
  zarvel::LoadInternalFolderSetting();
}

// Requests are served off the host's thread, where reading the C library's
// environment races any thread that sets a variable. So a request reads
// the kept setting, never the environment: a write that bypasses the
// host's interpreter shows at the next load, and only then.
TEST_F(InternalReading, RequestsReadTheKeptSettingNotTheEnvironment) {
  const fs::path other = dir_.path() / "other";
  WriteBytes(other / "panel" / "main.html", "other main");
  // Written straight to the environment, without the report ScopedEnv would make, so the variable
  // and the kept setting now name different folders.
  setenv("CEF_ZARVEL_INTERNAL", other.c_str(), 1);
  EXPECT_EQ(Serve("//internal/panel/main.html").body, "panel main");
  zarvel::LoadInternalFolderSetting();
  EXPECT_EQ(Serve("//internal/panel/main.html").body, "other main");
  // The reverse case: only the kept setting is told, the variable still names the other folder,
  // and requests follow the setting.
  zarvel::NoteEnvironmentWrite("CEF_ZARVEL_INTERNAL", folder_.c_str());
  EXPECT_EQ(Serve("//internal/panel/main.html").body, "panel main");
  // Other names leave it alone.
  zarvel::NoteEnvironmentWrite("CEF_ZARVEL_INTERNAL_X", other.c_str());
  // Neither call may touch the setting: the first name merely begins with the variable's name, and
  // the second has a null value, which would clear the folder if names were not compared.
  zarvel::NoteEnvironmentWrite("HOME", nullptr);
  EXPECT_EQ(Serve("//internal/panel/main.html").body, "panel main");
}

// --- Delivery ---------------------------------------------------------------

TEST(Delivery, AfterTheEndReadsKeepReportingTheEnd) {
  TempDir dir;
  WriteBytes(dir.path() / "a.txt", "abc");
  ScopedEnv env("CEF_ZARVEL_INTERNAL", dir.str());
  CefRefPtr<ZarvelClientSchemeHandler> handler = new ZarvelClientSchemeHandler();
  const Answer answer = Drive(handler, [&](CefRefPtr<CefCallback> callback) {
    return handler->ServeFromInternalFolder("//internal/a.txt", callback);
  });
  EXPECT_EQ(answer.body, "abc");
  char buffer[8];
  // Starts at -1 so that the check for 0 proves the handler writes the count even when it returns
  // false.
  int bytes_read = -1;
  // Drive has already read up to the first false, so this is a read after the end. The null
  // callback is fine here because these reads finish within the call.
  EXPECT_FALSE(handler->ReadResponse(buffer, sizeof(buffer), bytes_read, nullptr));
  EXPECT_EQ(bytes_read, 0);
}

TEST(Delivery, AWantOfNothingEndsInsteadOfStalling) {
  TempDir dir;
  WriteBytes(dir.path() / "a.txt", "abc");
  ScopedEnv env("CEF_ZARVEL_INTERNAL", dir.str());
  CefRefPtr<ZarvelClientSchemeHandler> handler = new ZarvelClientSchemeHandler();
  CefRefPtr<RecordingCallback> callback = new RecordingCallback();
  // Called without Drive, which would read the whole body; this way the reads below are the first
  // ones.
  ASSERT_TRUE(handler->ServeFromInternalFolder("//internal/a.txt", callback.get()));
  char buffer[8];
  int bytes_read = -1;
  // False with a count of zero ends the response. In CEF, true with zero bytes means that data
  // will follow once the callback continues, and a read that never continues it would leave the
  // request waiting.
  EXPECT_FALSE(handler->ReadResponse(buffer, 0, bytes_read, nullptr));
  EXPECT_EQ(bytes_read, 0);
  EXPECT_FALSE(handler->ReadResponse(buffer, -5, bytes_read, nullptr));
  EXPECT_EQ(bytes_read, 0);
  EXPECT_FALSE(handler->ReadResponse(nullptr, 8, bytes_read, nullptr));
  // Nothing was consumed by those calls.
  EXPECT_TRUE(handler->ReadResponse(buffer, sizeof(buffer), bytes_read, nullptr));
  // All three bytes are still there, so the refused reads did not move the position in the body.
  EXPECT_EQ(std::string(buffer, bytes_read), "abc");
}

TEST(Delivery, CancelChangesNothing) {
  TempDir dir;
  WriteBytes(dir.path() / "a.txt", "abcdef");
  ScopedEnv env("CEF_ZARVEL_INTERNAL", dir.str());
  CefRefPtr<ZarvelClientSchemeHandler> handler = new ZarvelClientSchemeHandler();
  CefRefPtr<RecordingCallback> callback = new RecordingCallback();
  ASSERT_TRUE(handler->ServeFromInternalFolder("//internal/a.txt", callback.get()));
  char buffer[4];
  int bytes_read = 0;
  // Takes "abcd" of the six bytes, so that Cancel comes in the middle of the body with "ef" still
  // to be read.
  ASSERT_TRUE(handler->ReadResponse(buffer, 4, bytes_read, nullptr));
  handler->Cancel();
  ASSERT_TRUE(handler->ReadResponse(buffer, 4, bytes_read, nullptr));
  EXPECT_EQ(std::string(buffer, bytes_read), "ef");
}

// --- The routes table and its privileged column ----------------------------

TEST(ClientRoutes, TheTwoRoutesAreServedAndBothArePrivileged) {
  const struct {
    const char* host;
    zarvel::RouteServer server;
    zarvel::RoutePrivilege privilege;
  } expected[] = {
      {"internal", zarvel::RouteServer::kInternalFolder,
       zarvel::RoutePrivilege::kBridge},
      {"zarvel", zarvel::RouteServer::kArchive,
       zarvel::RoutePrivilege::kBridge},
  };
  // An ASSERT because the loop uses one index for both arrays; a longer route table would read
  // past the end of |expected|. The comparison also fixes the order of the rows.
  ASSERT_EQ(zarvel::kClientRouteCount, sizeof(expected) / sizeof(expected[0]));
  for (size_t i = 0; i < zarvel::kClientRouteCount; ++i) {
    const zarvel::ClientRoute& route = zarvel::kClientRoutes[i];
    SCOPED_TRACE(route.host);
    EXPECT_STREQ(route.host, expected[i].host);
    EXPECT_EQ(route.prefix, "//" + std::string(route.host) + "/");
    EXPECT_EQ(route.origin, "client://" + std::string(route.host));
    EXPECT_EQ(route.server, expected[i].server);
    EXPECT_EQ(route.privilege, expected[i].privilege);
    // Compares addresses, so the lookup has to return the row in the table itself, and no earlier
    // row may use the same server.
    EXPECT_EQ(zarvel::RouteServedBy(route.server), &route);
  }
}

// A row written without the column gets no bridge.
TEST(ClientRoutes, ARouteIsPrivilegedOnlyWhenItsRowSaysSo) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
  const zarvel::ClientRoute unmarked = {"new", "//new/", "client://new",
                                        zarvel::RouteServer::kInternalFolder};
#pragma GCC diagnostic pop
  EXPECT_EQ(unmarked.privilege, zarvel::RoutePrivilege::kNoBridge);
  // Zero is also what a zero-initialised row would hold, so a row that gets its value that way has
  // no bridge either.
  EXPECT_EQ(static_cast<int>(zarvel::RoutePrivilege::kNoBridge), 0);
}

TEST(ClientRoutes, PagesArePrivilegedByTheirRoute) {
  const struct {
    const char* url;
    const char* route;  // host of the page's route, or null
  } rows[] = {
      {"client://zarvel/C:/t.zarvel/index.html", "zarvel"},
      {"client://internal/panel.html", "internal"},
      {"CLIENT://Internal/panel.html", "internal"},
      {"Client://ZARVEL/x.zarvel/a.html", "zarvel"},
      {"client://zarvel", "zarvel"},
      {"client://internal?x=1", "internal"},
      {"client://internal#top", "internal"},
      {"client://other/page.html", nullptr},
      {"client://zarvel.example.com/x.zarvel/a", nullptr},
      {"client://zarvel:8080/x.zarvel/a", nullptr},
      {"client://user@zarvel/x.zarvel/a", nullptr},
      {"client://", nullptr},
      {"client:x", nullptr},
      {"client:zarvel/x.zarvel/a", nullptr},
      {"clientx://zarvel/x.zarvel/a", nullptr},
      {"http://zarvel/x.zarvel/a", nullptr},
      {" client://internal/", nullptr},
      {"", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    const zarvel::ClientRoute* route = zarvel::RouteOfPage(row.url);
    if (!row.route) {
      EXPECT_EQ(route, nullptr);
      EXPECT_FALSE(zarvel::IsPrivilegedPage(row.url));
      // Skips the checks below, which read through |route| and need a row.
      continue;
    }
    ASSERT_NE(route, nullptr);
    EXPECT_STREQ(route->host, row.route);
    // Compared with the row's own column instead of plain true, so this still holds if a route is
    // changed to have no bridge.
    EXPECT_EQ(zarvel::IsPrivilegedPage(row.url),
              route->privilege == zarvel::RoutePrivilege::kBridge);
  }
}

// --- CORS ---------------------------------------------------------------

TEST(CorsPermission, OnlyClientOriginsAreGrantedAccess) {
  // An empty |allowed| means that nothing is granted. Unlike the lookup for pages, this one is an
  // exact comparison: upper case, a final slash, a port or a list of origins all lead to a
  // refusal.
  const struct {
    const char* origin;
    const char* allowed;
  } rows[] = {
      {"client://zarvel", "client://zarvel"},
      {"client://internal", "client://internal"},
      {"", ""},
      {"null", ""},
      {"http://example.com", ""},
      {"https://zarvel", ""},
      {"file://", ""},
      {"client://other", ""},
      {"client://zarvel.example.com", ""},
      {"client://zarvel:8080", ""},
      {"client://zarvel/", ""},
      {"CLIENT://ZARVEL", ""},  // origins are always sent lower-case
      {"client://zarvel, http://example.com", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ZarvelClientSchemeHandler::AllowedOriginFor(row.origin),
              row.allowed)
        << row.origin;
  }
}

// Serves one URL through ProcessRequest with the given request headers.
Answer Request(const std::string& url,
               const CefRequest::HeaderMap& headers = CefRequest::HeaderMap()) {
  // Takes the whole way through the handler, from parsing the URL and choosing the route to
  // serving, where the Serve helpers of the fixtures start behind the routing. The default map is
  // empty, so such a request has no Origin header.
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(url);
  request->SetHeaderMap(headers);
  CefRefPtr<ZarvelClientSchemeHandler> handler = new ZarvelClientSchemeHandler();
  return Drive(handler, [&](CefRefPtr<CefCallback> callback) {
    return handler->ProcessRequest(request, callback);
  });
}

TEST(CorsPermission, ResponsesCarryItOnlyForClientOrigins) {
  TempDir dir;
  WriteBytes(dir.path() / "data.json", "{}");
  ScopedEnv env("CEF_ZARVEL_INTERNAL", dir.str());
  const struct {
    const char* header_name;
    const char* origin;
    const char* allowed;  // nullptr: no header at all
  } rows[] = {
      {"Origin", "client://zarvel", "client://zarvel"},
      {"origin", "client://internal", "client://internal"},
      {"Origin", "http://example.com", nullptr},
      {"Origin", "null", nullptr},
      {"X-Origin", "client://zarvel", nullptr},
      {nullptr, nullptr, nullptr},
  };
  // One path is served and the other gets the not-found page; the permission must not depend on
  // which of the two answers is given.
  for (const char* path : {"client://internal/data.json", "client://internal/missing"}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(path) + " " + (row.origin ? row.origin : "(none)"));
      CefRequest::HeaderMap headers;
      // The row with null names stands for a request without any Origin header, so its map stays
      // empty.
      if (row.header_name)
        headers.insert(std::make_pair(CefString(row.header_name), CefString(row.origin)));
      const Answer answer = Request(path, headers);
      ASSERT_TRUE(answer.handled);
      const auto found = answer.headers.find("Access-Control-Allow-Origin");
      if (row.allowed) {
        ASSERT_NE(found, answer.headers.end());
        EXPECT_EQ(found->second, row.allowed);
        // The answer keeps its headers in a multimap, so a header that was sent twice would be
        // counted here, where a plain map would hide it.
        EXPECT_EQ(answer.headers.count("Access-Control-Allow-Origin"), 1u);
      } else {
        EXPECT_EQ(found, answer.headers.end());
        EXPECT_TRUE(answer.headers.empty());
      }
    }
  }
}

// --- Routing without the standard registration --------------------------

// This binary never starts the runtime, so "client" is an unknown scheme to
// the URL parser: its path is the whole "//host/path", unresolved. These are
// the rows' outcomes for that parse; the handler's own ".." refusal is what
// keeps the internal route inside its folder here.
class PlainSchemeRouting : public ::testing::Test {
 protected:
  void SetUp() override {
    // Entered first because some rows use relative archive names, and the setting is made last
    // because it needs the folder that building the files returns.
    cwd_.emplace(dir_.path());
    internal_ = BuildRoutingFixtures(dir_.path());
    env_.emplace("CEF_ZARVEL_INTERNAL", internal_.string());
  }

  // Uses only the |plain| column of each row. In the URL just {W} is replaced; the placeholders in
  // the expected name are filled in by ExpectAnswer. Its ASSERTs leave that function alone, so a
  // failed row does not keep the following ones from running.
  void Check(const std::vector<RouteRow>& rows) {
    for (const RouteRow& row : rows) {
      const std::string url = Substitute(row.url, "{W}", dir_.str());
      SCOPED_TRACE(url);
      ExpectAnswer(Request(url), row.plain, dir_.str(), internal_.string());
    }
  }

  // Stays the first member: the environment and the working directory are restored before the
  // folder is deleted, as members are destroyed in reverse order.
  TempDir dir_;
  fs::path internal_;
  std::optional<ScopedCwd> cwd_;
  std::optional<ScopedEnv> env_;
};

// The query and the fragment are cut off, while the host and the ".." stay in the text, so the
// routes are told apart by their "//host/" prefix. Text that is no URL gives an empty string,
// which no prefix matches, and the request is refused.
TEST_F(PlainSchemeRouting, TheParserLeavesTheHostInThePath) {
  EXPECT_EQ(ZarvelClientSchemeHandler::RoutingTextForURL(
                "client://internal/panel/../main.html?x#y"),
            "//internal/panel/../main.html");
  EXPECT_EQ(ZarvelClientSchemeHandler::RoutingTextForURL("not a url"), "");
}

TEST_F(PlainSchemeRouting, ArchiveRoute) { Check(ArchiveRouteRows()); }

TEST_F(PlainSchemeRouting, InternalRoute) { Check(InternalRouteRows()); }

}  // namespace
