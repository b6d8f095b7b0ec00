// The "client" scheme's resource handler, called directly: the not-found
// page, serving from archives and the internal folder, decoded paths,
// delivery of the body, the CORS answer, and the routing of URLs as a
// process without the scheme's standard registration parses them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "include/cef_request.h"
#include "schemes/client_routes.h"
#include "schemes/client_scheme_handler.h"
#include "schemes/resource_readers.h"
#include "test_schemes_fixtures.h"

namespace {

using namespace zarvel_scheme_tests;

// --- The not-found page ------------------------------------------------------

TEST(NotFoundPage, HasTheFixedPrefixAndSuffix) {
  const std::string prefix =
      "<html><head><title>Not Found File</title></head>"
      "<body bgcolor=\"white\">Cannot Serve File:";
  // The sizes add up as 88 for the prefix, 11 for "Tool.zarvel" and 7 for "</body>", which gives
  // the 106 checked below. A change of wording in the page shows up here first.
  EXPECT_EQ(prefix.size(), 88u);
  const std::string body = ZarvelClientSchemeHandler::NotFoundBody("Tool.zarvel");
  EXPECT_EQ(body, prefix + "Tool.zarvel</body>");
  EXPECT_EQ(body.size(), 106u);
}

// Escaping is not idempotent: a name that already contains "&amp;" becomes "&amp;amp;", so the
// page displays the name exactly as it was given.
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
    EXPECT_EQ(ZarvelClientSchemeHandler::NotFoundBody(row.name),
              NotFoundPage(row.shown))
        << row.name;
  }
}

TEST(NotFoundPage, NeverLetsMarkupThrough) {
  // The name mixes tags, both kinds of quote and a ready-made "&lt;" at the end, whose ampersand
  // must itself be escaped.
  const std::string name =
      "<script>alert(\"x\" + 'y')</script><img src=x onerror=a()>&lt;";
  const std::string body = ZarvelClientSchemeHandler::NotFoundBody(name);
  const std::string prefix = NotFoundPage("");
  // "</body>" is 7 characters long, so cutting 7 off the page for an empty name leaves just the
  // part that precedes the name.
  const std::string head = prefix.substr(0, prefix.size() - 7);
  ASSERT_EQ(body.compare(0, head.size(), head), 0);
  ASSERT_EQ(body.compare(body.size() - 7, 7, "</body>"), 0);
  // What lies between the fixed head and the closing tag is the escaped name alone. The two
  // assertions above make this subtraction valid.
  const std::string shown = body.substr(head.size(), body.size() - head.size() - 7);
  EXPECT_EQ(shown.find_first_of("<>\"'"), std::string::npos) << shown;
  // Every ampersand starts one of the five references.
  for (size_t at = shown.find('&'); at != std::string::npos;
       at = shown.find('&', at + 1)) {
    // rfind with position 0 can match only at the start, so each call is a starts-with test on the
    // text from this ampersand on.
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
  void SetUp() override {
    // Archive names in the requests are relative, such as "Tool.zarvel", so the temporary
    // directory has to be the working directory while a test runs.
    cwd_.emplace(dir_.path());
    // The entries cover the special cases of the tests below: a member of zero size, a folder
    // entry, two names differing only in case, and a member larger than one chunk. The order of
    // the two readme entries matters, because the first one is expected to win.
    WriteZip(dir_.path() / "Tool.zarvel",
             {{"index.html", "<p>index</p>"},
              {"images/logo.png", "PNG!"},
              {"empty.txt", ""},
              {"folder/", ""},
              {"Readme.txt", "first"},
              {"README.TXT", "second"},
              {"big.bin", big_}});
    WriteBytes(dir_.path() / "Fake.zarvel", "this is no zip archive");
    // Reads the finished archive back so that a damaged copy can be cut from it. A ZIP keeps its
    // central directory at the end, so the first half lacks it and cannot be listed.
    std::ifstream in(dir_.path() / "Tool.zarvel", std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)),
                            std::istreambuf_iterator<char>());
    WriteBytes(dir_.path() / "Truncated.zarvel", whole.substr(0, whole.size() / 2));
    WriteBytes(dir_.path() / "Empty.zarvel", "");
    // A directory with the right extension passes a check of the name, so only the attempt to open
    // it as an archive can fail.
    fs::create_directories(dir_.path() / "Folder.zarvel");
  }

  // Uses a new handler for each request, since a handler keeps the body and the read position of
  // its answer. It calls the archive route directly, without ProcessRequest and its URL parsing,
  // so the tests pass the "//host/path" text themselves.
  Answer Serve(const std::string& path) {
    CefRefPtr<ZarvelClientSchemeHandler> handler = new ZarvelClientSchemeHandler();
    return Drive(handler, [&](CefRefPtr<CefCallback> callback) {
      return handler->ServeFromArchive(path, callback);
    });
  }

  TempDir dir_;
  // Optional because it can be set only once dir_ exists. Being declared after dir_, it is
  // destroyed first, so the working directory is dealt with before the temporary directory goes.
  std::optional<ScopedCwd> cwd_;
  const std::string big_ = PatternBytes(100000);
};

TEST_F(ArchiveReading, FindsAMemberRegardlessOfCase) {
  const Answer answer = Serve("//zarvel/Tool.zarvel/Images/Logo.PNG");
  ASSERT_TRUE(answer.handled);
  // The callback must be continued exactly once, for a found member and for a not-found page
  // alike.
  EXPECT_EQ(answer.continued, 1);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.status_text, "OK");
  EXPECT_EQ(answer.body, "PNG!");
  // The type comes from the path as asked, here with an upper-case ".PNG".
  EXPECT_EQ(answer.mime_type, "image/png");
}

TEST_F(ArchiveReading, OfMembersDifferingOnlyInCaseTheFirstWins) {
  // Even the request spelled exactly like the second entry gets the first one, so there is no
  // preference for an exact match.
  EXPECT_EQ(Serve("//zarvel/Tool.zarvel/readme.txt").body, "first");
  EXPECT_EQ(Serve("//zarvel/Tool.zarvel/README.TXT").body, "first");
}

TEST_F(ArchiveReading,
       UnservableRequestsGetTheNotFoundPageNamingArchiveAndMember) {
  // The page names the archive and the member joined by "/". With an empty member the slash is
  // dropped, so "Tool.zarvel/" and "Tool.zarvel" show the same text. Percent escapes are shown
  // undecoded, while markup characters are escaped.
  const struct {
    const char* path;
    const char* archive;
  } rows[] = {
      {"//zarvel/Tool.zarvel/empty.txt", "Tool.zarvel/empty.txt"},  // zero size
      {"//zarvel/Tool.zarvel/folder/", "Tool.zarvel/folder/"},  // folder entry
      {"//zarvel/Tool.zarvel/folder", "Tool.zarvel/folder"},
      {"//zarvel/Tool.zarvel/missing.html", "Tool.zarvel/missing.html"},
      {"//zarvel/Tool.zarvel/", "Tool.zarvel"},                // empty member
      {"//zarvel/Tool.zarvel", "Tool.zarvel"},                 // no member
      {"//zarvel/Missing.zarvel/index.html",
       "Missing.zarvel/index.html"},                           // no archive
      {"//zarvel/Fake.zarvel/index.html", "Fake.zarvel/index.html"},  // no ZIP
      {"//zarvel/Truncated.zarvel/index.html", "Truncated.zarvel/index.html"},
      {"//zarvel/Empty.zarvel/index.html", "Empty.zarvel/index.html"},
      {"//zarvel/Folder.zarvel/index.html",
       "Folder.zarvel/index.html"},                            // a folder
      {"//zarvel/Tool.zarvelx/index.html", "Tool.zarvelx/index.html"},
      {"//zarvel/<i>.zarvel/index.html", "&lt;i&gt;.zarvel/index.html"},
      {"//zarvel/Tool.zarvel/<i>.html", "Tool.zarvel/&lt;i&gt;.html"},
      {"//zarvel/My%20Tool.zarvel/no%20such.html",
       "My%20Tool.zarvel/no%20such.html"},  // as the URL spells it
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const Answer answer = Serve(row.path);
    // A failure is still a handled request: the handler answers with its own 404 page instead of
    // declining.
    ASSERT_TRUE(answer.handled);
    EXPECT_EQ(answer.continued, 1);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.status_text, "Not Found");
    EXPECT_EQ(answer.mime_type, "text/html");
    EXPECT_EQ(answer.body, NotFoundPage(row.archive));
    // The announced length must be that of the page actually sent, including any characters added
    // by escaping.
    EXPECT_EQ(answer.length, static_cast<int64>(answer.body.size()));
  }
}

TEST_F(ArchiveReading, NotFoundForToolZarvelIs106Bytes) {
  const Answer answer = Serve("//zarvel/Tool.zarvel");
  EXPECT_EQ(answer.length, 106);
  EXPECT_EQ(answer.body.size(), 106u);
  // The member asked for adds "/" and its name.
  EXPECT_EQ(Serve("//zarvel/Tool.zarvel/missing.html").length, 106 + 13);
}

TEST_F(ArchiveReading, DeliversALargeMemberIn65536ByteChunks) {
  const Answer answer = Serve("//zarvel/Tool.zarvel/big.bin");
  ASSERT_TRUE(answer.handled);
  EXPECT_EQ(answer.length, 100000);
  // 65536 + 34464 = 100000: one full chunk, then the remainder. The end is reported by a separate
  // read that delivers 0 bytes.
  EXPECT_EQ(answer.chunks, (std::vector<int>{65536, 34464}));
  EXPECT_EQ(answer.final_bytes_read, 0);
  // Compared inside EXPECT_TRUE so that a failure does not print 100000 bytes.
  EXPECT_TRUE(answer.body == big_);
}

TEST_F(ArchiveReading, ReaderOpensOnlyZarvelFiles) {
  // Called directly, the reader refuses any other name, even of a readable
  // archive, and a name cut short by a NUL.
  fs::copy_file(dir_.path() / "Tool.zarvel", dir_.path() / "Tool.zip");
  // This copy is what the NUL case below would open if the name were passed on as a C string, so
  // that refusal cannot be explained by a missing file.
  fs::copy_file(dir_.path() / "Tool.zarvel", dir_.path() / "Tool");
  // A marker value: refused reads must leave the output string as it was.
  std::string body = "untouched";
  EXPECT_FALSE(ReadArchiveMemberForTesting("Tool.zip", "index.html", &body));
  // The explicit length of 12 covers "Tool", the NUL and ".zarvel"; without it the string would
  // end at "Tool". The name does end in ".zarvel", so checking the ending alone would let it pass.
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
  void SetUp() override {
    // The served folder is a subfolder of the temporary directory, which leaves room beside it for
    // files that links and ".." try to reach.
    folder_ = dir_.path() / "res";
    WriteBytes(folder_ / "empty.css", "");
    WriteBytes(folder_ / "big.bin", big_);
    WriteBytes(folder_ / "panel" / "main.html", "panel main");
    fs::create_directories(folder_ / "sub");
    // Requests read a kept copy of this setting, so the tests depend on ScopedEnv updating that
    // copy too; a plain setenv would not be noticed.
    env_.emplace("CEF_ZARVEL_INTERNAL", folder_.string());
  }

  // Calls the internal route directly with a new handler, so the path arrives as written, with
  // neither URL parsing nor decoding by ProcessRequest before it.
  Answer Serve(const std::string& path) {
    CefRefPtr<ZarvelClientSchemeHandler> handler = new ZarvelClientSchemeHandler();
    return Drive(handler, [&](CefRefPtr<CefCallback> callback) {
      return handler->ServeFromInternalFolder(path, callback);
    });
  }

  TempDir dir_;
  fs::path folder_;
  // Holds the setting for the length of a test. Tests that need another folder declare a local
  // ScopedEnv, which overrides this one until it leaves its scope.
  std::optional<ScopedEnv> env_;
  const std::string big_ = PatternBytes(100000, 7);
};

TEST_F(InternalReading, ServesAnEmptyFileWithLengthZero) {
  // An empty file here is a normal 200 answer, unlike an archive member of zero size, which counts
  // as not found.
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
    // "//internal/" is 11 characters long, so this leaves "sub", "sub/" or an empty string.
    const std::string relative = std::string(path).substr(11);
    // The page shows the composed file path without a trailing slash after "sub". For the bare
    // route only the folder and its separator remain.
    const std::string shown =
        folder_.string() + "/" + (relative.empty() ? "" : "sub");
    EXPECT_EQ(answer.body, NotFoundPage(shown));
  }
}

TEST_F(InternalReading, DeliversALargeFileIn65536ByteChunks) {
  const Answer answer = Serve("//internal/big.bin");
  ASSERT_TRUE(answer.handled);
  EXPECT_EQ(answer.length, 100000);
  EXPECT_EQ(answer.chunks, (std::vector<int>{65536, 34464}));
  EXPECT_EQ(answer.final_bytes_read, 0);
  EXPECT_TRUE(answer.body == big_);
}

// Each read delivers at most what the caller wants: the 10 bytes of "panel main" with a want of 4
// arrive as 4, 4 and 2.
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
  if (geteuid() == 0)
    GTEST_SKIP() << "root reads every file";
  WriteBytes(folder_ / "locked.txt", "locked");
  // Mode 0 takes read permission even from the owner, so the file exists but opening it fails.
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
  // The link targets lie in a sibling of the served folder, so they exist and are readable; only
  // the check of the real path can turn them down.
  WriteBytes(dir_.path() / "shared" / "lib.js", "shared()");
  fs::create_directory_symlink(dir_.path() / "shared", folder_ / "out");
  fs::create_symlink(dir_.path() / "shared" / "lib.js", folder_ / "out.js");
  // A relative target is resolved from the link's own directory: from res/panel,
  // "../../shared/lib.js" climbs to the temporary directory and so leaves the folder.
  fs::create_symlink("../../shared/lib.js", folder_ / "panel" / "rel.js");
  // These two links stay inside the folder, one leading to a directory and one to a file, and must
  // keep working.
  fs::create_directory_symlink("panel", folder_ / "inside");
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
      // The page names the path that was asked for, not where the link leads, so the link's target
      // is not disclosed.
      EXPECT_EQ(answer.body,
                NotFoundPage(folder_.string() + "/" +
                             std::string(row.path).substr(11)));
    }
  }
  // The folder itself may be reached through a link.
  fs::create_directory_symlink(folder_, dir_.path() / "linked_res");
  // The setting now names a link, while the files' real paths lie under res. The containment check
  // has to resolve both sides, or each file would seem to be outside.
  ScopedEnv env("CEF_ZARVEL_INTERNAL", (dir_.path() / "linked_res").string());
  EXPECT_EQ(Serve("//internal/panel/main.html").body, "panel main");
  // Reaching the folder through a link must not loosen the check for links inside it.
  EXPECT_EQ(Serve("//internal/out/lib.js").status, 404);
}

TEST_F(InternalReading, TheTypeComesFromTheFileNameNotTheFolder) {
  // The directory name contains ".js". Looking for the last dot in the whole path of "README"
  // would find that one and give a script type; only the file's own name may decide.
  const fs::path odd = dir_.path() / "site.js" / "res";
  WriteBytes(odd / "page.html", "page");
  WriteBytes(odd / "README", "readme");
  ScopedEnv env("CEF_ZARVEL_INTERNAL", odd.string());
  EXPECT_EQ(Serve("//internal/page.html").mime_type, "text/html");
  // A name without an extension falls back to "text/html".
  EXPECT_EQ(Serve("//internal/README").mime_type, "text/html");
}

TEST_F(InternalReading, RefusesParentReferencesWhateverTheSeparator) {
  // Every one of these would reach an existing file outside the folder (or
  // the folder's own files by a detour) if it were opened.
  WriteBytes(dir_.path() / "secret.txt", "secret");
  // A directory really named "..." exists here, so its 404 shows that the segment is refused, not
  // that the file is missing.
  WriteBytes(folder_ / "panel" / "..." / "x.txt", "dots");
  // Both "/" and "\" separate segments for this check. A detour such as "panel/../panel/main.html"
  // is refused although it would end inside the folder, and so are "..." and ".. " with a trailing
  // space.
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
    std::string relative = std::string(path).substr(11);
    // The page repeats the path unresolved, with its dots and backslashes as they were sent.
    EXPECT_EQ(answer.body, NotFoundPage(folder_.string() + "/" + relative));
  }
  // A single dot stays inside the folder and is allowed.
  EXPECT_EQ(Serve("//internal/./panel/./main.html").body, "panel main");
}

TEST_F(InternalReading, RefusesANameWithAnEmbeddedNul) {
  // The explicit length of 31 is 26 for "//internal/panel/main.html", 1 for the NUL and 4 for
  // ".txt". Cut at the NUL, the path would name a file that exists, so serving it would give 200.
  const std::string path("//internal/panel/main.html\0.txt", 31);
  EXPECT_EQ(Serve(path).status, 404);
}

TEST_F(InternalReading, WithoutTheFolderSettingNothingIsServed) {
  // The composed path would be "/panel/main.html"; with the setting gone
  // nothing is read even where such a path exists.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    // Replaces the fixture's setting for one round: first with no value at all, then with an empty
    // one. Both must count as no folder.
    ScopedEnv env("CEF_ZARVEL_INTERNAL", value);
    const Answer answer = Serve("//internal/panel/main.html");
    ASSERT_TRUE(answer.handled);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, NotFoundPage("/panel/main.html"));
  }
}

TEST_F(InternalReading, AFolderSettingEndingInASeparatorKeepsIt) {
  ScopedEnv env("CEF_ZARVEL_INTERNAL", folder_.string() + "/");
  EXPECT_EQ(Serve("//internal/panel/main.html").body, "panel main");
  // The separator between folder and file is added without looking at the setting's ending, so the
  // composed path has two slashes. The file system treats them as one, and the page shows both.
  EXPECT_EQ(Serve("//internal/missing.html").body,
            NotFoundPage(folder_.string() + "//missing.html"));
}

TEST_F(InternalReading, AWriteOfTheSettingTakesEffectWithTheNextRequest) {
  const fs::path other = dir_.path() / "other";
  WriteBytes(other / "panel" / "main.html", "other main");
  EXPECT_EQ(Serve("//internal/panel/main.html").body, "panel main");
  {
    // The inner scope limits the change: when env is destroyed the earlier folder is in force
    // again, which the last check confirms.
    ScopedEnv env("CEF_ZARVEL_INTERNAL", other.string());
    EXPECT_EQ(Serve("//internal/panel/main.html").body, "other main");
  }
  EXPECT_EQ(Serve("//internal/panel/main.html").body, "panel main");
}

// A folder whose path is exactly |length| characters long.
fs::path FolderOfLength(const fs::path& base, size_t length) {
  // Needs a base that, with its slash, is no longer than the wanted length. Otherwise the loop
  // does not run and the size check below fails.
  std::string path = base.string() + "/";
  while (path.size() < length) {
    // A single name is usually limited to 255 bytes, so a long path is built from pieces of at
    // most 100. From 21 characters to 255 it goes 121, 122 with the slash, 222, 223, then a last
    // piece of 32.
    const size_t piece = std::min<size_t>(100, length - path.size());
    path += std::string(piece, 'd');
    // The slash counts towards the length. If a piece ends one character short, the slash fills
    // the gap and the path ends with it.
    if (path.size() < length)
      path += "/";
  }
  EXPECT_EQ(path.size(), length);
  fs::create_directories(path);
  return path;
}

TEST_F(InternalReading, FolderSettingsOfAnyLengthAreUsedWhole) {
  // The lengths lie just below, at and just above 256, where a fixed-size buffer would cut the
  // path, and then far beyond. 3000 still leaves room for the file name under Linux's path limit
  // of 4096.
  for (size_t length : {255u, 256u, 257u, 300u, 1000u, 3000u}) {
    SCOPED_TRACE(length);
    const fs::path folder = FolderOfLength(dir_.path() / "long", length);
    WriteBytes(folder / "page.html", "long " + std::to_string(length));
    ScopedEnv env("CEF_ZARVEL_INTERNAL", folder.string());
    zarvel::LoadInternalFolderSetting();
    // Checks the kept text itself, so a shortened setting is reported as such and not just as a
    // missing page.
    EXPECT_EQ(zarvel::InternalFolderSetting(), folder.string());
    const Answer answer = Serve("//internal/page.html");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "long " + std::to_string(length));
    EXPECT_EQ(Serve("//internal/missing").body,
              NotFoundPage(folder.string() + "/missing"));
  }
}

// Requests are served off the host's thread, where reading the C library's
// environment races any thread that sets a variable. So a request reads
// the kept setting, never the environment: a write that bypasses the
// host's interpreter shows at the next load, and only then.
TEST_F(InternalReading, RequestsReadTheKeptSettingNotTheEnvironment) {
  const fs::path other = dir_.path() / "other";
  WriteBytes(other / "panel" / "main.html", "other main");
  // Changes the environment behind the host's back, so the kept setting and the environment
  // disagree from here on.
  setenv("CEF_ZARVEL_INTERNAL", other.c_str(), 1);
  EXPECT_EQ(Serve("//internal/panel/main.html").body, "panel main");
  zarvel::LoadInternalFolderSetting();
  EXPECT_EQ(Serve("//internal/panel/main.html").body, "other main");
  // Passes the value directly to the kept setting. The environment still names the other folder,
  // so the next answer can come only from the kept copy.
  zarvel::NoteEnvironmentWrite("CEF_ZARVEL_INTERNAL", folder_.c_str());
  EXPECT_EQ(Serve("//internal/panel/main.html").body, "panel main");
  // Other names leave it alone.
  zarvel::NoteEnvironmentWrite("CEF_ZARVEL_INTERNAL_X", other.c_str());
  // A longer name that begins with the setting's name, and an unrelated name with a null value,
  // must both be ignored; the match is on the whole name.
  zarvel::NoteEnvironmentWrite("HOME", nullptr);
  EXPECT_EQ(Serve("//internal/panel/main.html").body, "panel main");
}

// --- Decoded paths ---------------------------------------------------------

TEST(PercentEscapes, OnlyWellFormedEscapesAreDecoded) {
  const struct {
    const char* text;
    // A std::string rather than a C string, because the result for "%00x" begins with a NUL and
    // needs its length given.
    std::string decoded;
  } rows[] = {
      {"My%20Tool", "My Tool"},     {"a%2fb%2Fc", "a/b/c"},
      {"%5C", "\\"},                {"%2e%2E", ".."},
      {"100%", "100%"},             {"100%.txt", "100%.txt"},
      {"%4", "%4"},                 {"%zz%4g", "%zz%4g"},
      {"%2520", "%20"},             {"%00x", std::string("\0x", 2)},
      {"%C3%A9", "\xC3\xA9"},       {"", ""},
  };
  // Decoding is a single pass: "%2520" becomes "%20" and not a space. Incomplete or non-hex
  // escapes such as "%4" and "%zz" are copied as they stand, so no input is rejected.
  for (const auto& row : rows) {
    EXPECT_EQ(ZarvelClientSchemeHandler::DecodePercentEscapes(row.text),
              row.decoded)
        << row.text;
  }
}

// --- Delivery ---------------------------------------------------------------

TEST(Delivery, AfterTheEndReadsKeepReportingTheEnd) {
  TempDir dir;
  WriteBytes(dir.path() / "a.txt", "abc");
  ScopedEnv env("CEF_ZARVEL_INTERNAL", dir.str());
  CefRefPtr<ZarvelClientSchemeHandler> handler = new ZarvelClientSchemeHandler();
  // Drive reads the body to its end, so the handler has nothing left when it is asked again below.
  const Answer answer = Drive(handler, [&](CefRefPtr<CefCallback> callback) {
    return handler->ServeFromInternalFolder("//internal/a.txt", callback);
  });
  EXPECT_EQ(answer.body, "abc");
  char buffer[8];
  // Starts at -1 so that the 0 checked below must have been written by the call.
  int bytes_read = -1;
  EXPECT_FALSE(handler->ReadResponse(buffer, sizeof(buffer), bytes_read, nullptr));
  EXPECT_EQ(bytes_read, 0);
}

TEST(Delivery, AWantOfNothingEndsInsteadOfStalling) {
  TempDir dir;
  WriteBytes(dir.path() / "a.txt", "abc");
  ScopedEnv env("CEF_ZARVEL_INTERNAL", dir.str());
  CefRefPtr<ZarvelClientSchemeHandler> handler = new ZarvelClientSchemeHandler();
  CefRefPtr<RecordingCallback> callback = new RecordingCallback();
  // Called without Drive, so nothing has been read yet and the test decides on each read itself.
  ASSERT_TRUE(handler->ServeFromInternalFolder("//internal/a.txt", callback.get()));
  char buffer[8];
  int bytes_read = -1;
  // In CEF, returning true with 0 bytes means that data will follow once the callback is
  // continued. Nobody would continue it here, so a want of 0 or less has to return false.
  EXPECT_FALSE(handler->ReadResponse(buffer, 0, bytes_read, nullptr));
  EXPECT_EQ(bytes_read, 0);
  EXPECT_FALSE(handler->ReadResponse(buffer, -5, bytes_read, nullptr));
  EXPECT_EQ(bytes_read, 0);
  // A null buffer is refused even though the want is valid and data is waiting.
  EXPECT_FALSE(handler->ReadResponse(nullptr, 8, bytes_read, nullptr));
  // Nothing was consumed by those calls.
  EXPECT_TRUE(handler->ReadResponse(buffer, sizeof(buffer), bytes_read, nullptr));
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
  // Takes 4 of the 6 bytes, so "ef" is left when the request is cancelled.
  ASSERT_TRUE(handler->ReadResponse(buffer, 4, bytes_read, nullptr));
  handler->Cancel();
  // Cancel neither drops the body nor moves the read position, so reading goes on where it
  // stopped.
  ASSERT_TRUE(handler->ReadResponse(buffer, 4, bytes_read, nullptr));
  EXPECT_EQ(std::string(buffer, bytes_read), "ef");
}

// --- CORS ---------------------------------------------------------------

TEST(CorsPermission, OnlyClientOriginsAreGrantedAccess) {
  // An origin is granted only if it equals a route's origin character for character, and the
  // result is then that origin; otherwise it is empty. Unlike page URLs, upper case does not
  // match, and a trailing slash, a port or a second origin in the list is refused.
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
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(url);
  request->SetHeaderMap(headers);
  // Goes through ProcessRequest, so URL parsing, the choice of route and the CORS header are all
  // exercised, which the direct Serve helpers skip.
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
  // One path exists and one does not: the not-found page has to follow the same header rules as a
  // served file.
  for (const char* path : {"client://internal/data.json", "client://internal/missing"}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(path) + " " + (row.origin ? row.origin : "(none)"));
      CefRequest::HeaderMap headers;
      // A null name leaves the map empty, which stands for a request without an Origin header.
      if (row.header_name)
        headers.insert(std::make_pair(CefString(row.header_name), CefString(row.origin)));
      const Answer answer = Request(path, headers);
      ASSERT_TRUE(answer.handled);
      const auto found = answer.headers.find("Access-Control-Allow-Origin");
      if (row.allowed) {
        ASSERT_NE(found, answer.headers.end());
        EXPECT_EQ(found->second, row.allowed);
        // Exactly one entry is expected, since browsers reject a response with several values of
        // this header.
        EXPECT_EQ(answer.headers.count("Access-Control-Allow-Origin"), 1u);
      } else {
        EXPECT_EQ(found, answer.headers.end());
        // Without a grant the answer carries no extra headers at all, not even an empty one.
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
    // The archive route looks names up relative to the working directory, and the internal route
    // uses the folder returned by the fixtures, so both are set before any row runs.
    cwd_.emplace(dir_.path());
    internal_ = BuildRoutingFixtures(dir_.path());
    env_.emplace("CEF_ZARVEL_INTERNAL", internal_.string());
  }

  void Check(const std::vector<RouteRow>& rows) {
    for (const RouteRow& row : rows) {
      // The rows write "{W}" where the temporary directory belongs, because its path is known only
      // at run time.
      const std::string url = Substitute(row.url, "{W}", dir_.str());
      SCOPED_TRACE(url);
      // Each row is judged by its plain outcome, the one for a parser that leaves ".." and the
      // host in the path.
      ExpectAnswer(Request(url), row.plain, dir_.str(), internal_.string());
    }
  }

  TempDir dir_;
  fs::path internal_;
  std::optional<ScopedCwd> cwd_;
  std::optional<ScopedEnv> env_;
};

TEST_F(PlainSchemeRouting, TheParserLeavesTheHostInThePath) {
  // Query and fragment are cut off, but "panel/.." stays in the text, so the handler itself has to
  // deal with it. A string that is no URL gives an empty text.
  EXPECT_EQ(ZarvelClientSchemeHandler::RoutingTextForURL(
                "client://internal/panel/../main.html?x#y"),
            "//internal/panel/../main.html");
  EXPECT_EQ(ZarvelClientSchemeHandler::RoutingTextForURL("not a url"), "");
}

TEST_F(PlainSchemeRouting, ArchiveRoute) { Check(ArchiveRouteRows()); }

TEST_F(PlainSchemeRouting, InternalRoute) { Check(InternalRouteRows()); }

}  // namespace
