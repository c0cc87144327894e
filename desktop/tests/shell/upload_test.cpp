/*
 * Checks the pieces an upload chunk passes through: the address it may go to, the range it claims,
 * its body, its headers and the reply handed back as JSON. Most tests run a table of inputs
 * through one function and compare the outcome, for addresses including the exact error text. The
 * functions are called directly, so no request leaves the process. The tests share constants but
 * no changing state and can run in any order.
 */
#include "shell/upload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpin {
namespace {

// Built from the host the relay itself uses, so the tables follow if that host changes. It has to
// stay above kGood, since constants in one file are initialised in the order they are written.
const std::string kBase = "https://" + std::string(storage_upload_host()) + "/upload/storage/v1/b/bucket-1/o";
const std::string kGood = kBase + "?uploadType=resumable&upload_id=ABC123";

// The error is compared word for word, so a change of wording in the relay has to be made here
// too.
struct DestinationCase {
  std::string address;
  const char* error;  // null: accepted
};

TEST(UploadDestinationTest, AcceptsOnlyAResumableSessionOnTheStorageHost) {
  const std::string host(storage_upload_host());
  // Text that isn't an absolute URL gives the first message; a URL that parses but breaks a rule
  // gives the second. Among the finer points, a repeated parameter is refused even with the same
  // value, a bare "#" counts as a fragment, and %6F in the path doesn't pass for "o". An upload_id
  // may have 4,096 characters but not 4,097.
  const std::vector<DestinationCase> cases = {
      {kGood, nullptr},
      {"https://" + host + ":443/upload/storage/v1/b/bucket-1/o?uploadType=resumable&upload_id=ABC123", nullptr},
      {"HTTPS://" + host + "/upload/storage/v1/b/bucket-1/o?uploadType=resumable&upload_id=ABC123", nullptr},
      {kGood + "&name=a%20b&x=1", nullptr},
      {"https://" + host + "/upload/storage/v1/b/bucket-1/o?upload_id=ABC123&uploadType=resumable", nullptr},
      {kBase + "?uploadType=resumable&upload_id=" + std::string(4096, 'u'), nullptr},
      {kBase + "?uploadType=resumable&upload_id=a+b", nullptr},
      {"not a url", "Invalid upload destination"},
      {"/upload/storage/v1/b/bucket-1/o?uploadType=resumable&upload_id=ABC123", "Invalid upload destination"},
      {"https://" + host + ":8443/upload/storage/v1/b/bucket-1/o?uploadType=resumable&upload_id=ABC123",
       "Only a Google Storage resumable upload is allowed"},
      {"http://" + host + "/upload/storage/v1/b/bucket-1/o?uploadType=resumable&upload_id=ABC123",
       "Only a Google Storage resumable upload is allowed"},
      {"https://user@" + host + "/upload/storage/v1/b/bucket-1/o?uploadType=resumable&upload_id=ABC123",
       "Only a Google Storage resumable upload is allowed"},
      {"https://:pw@" + host + "/upload/storage/v1/b/bucket-1/o?uploadType=resumable&upload_id=ABC123",
       "Only a Google Storage resumable upload is allowed"},
      {kGood + "#", "Only a Google Storage resumable upload is allowed"},
      {kGood + "#x", "Only a Google Storage resumable upload is allowed"},
      {"https://" + host + "/upload/storage/v1/b/bucket-1/o/?uploadType=resumable&upload_id=ABC123",
       "Only a Google Storage resumable upload is allowed"},
      {"https://" + host + "/upload/storage/v1/b//o?uploadType=resumable&upload_id=ABC123",
       "Only a Google Storage resumable upload is allowed"},
      {"https://" + host + "/upload/storage/v1/b/bucket-1/o/name?uploadType=resumable&upload_id=ABC123",
       "Only a Google Storage resumable upload is allowed"},
      {"https://" + host + "/upload/storage/v1/b/bucket-1?uploadType=resumable&upload_id=ABC123",
       "Only a Google Storage resumable upload is allowed"},
      {"https://" + host + "/UPLOAD/storage/v1/b/bucket-1/o?uploadType=resumable&upload_id=ABC123",
       "Only a Google Storage resumable upload is allowed"},
      {"https://" + host + "/upload/storage/v1/b/bucket-1/%6F?uploadType=resumable&upload_id=ABC123",
       "Only a Google Storage resumable upload is allowed"},
      {"https://evil.example/upload/storage/v1/b/bucket-1/o?uploadType=resumable&upload_id=ABC123",
       "Only a Google Storage resumable upload is allowed"},
      {"https://" + host + ".evil.example/upload/storage/v1/b/bucket-1/o?uploadType=resumable&upload_id=ABC123",
       "Only a Google Storage resumable upload is allowed"},
      {kGood + "&upload_id=OTHER", "Only a Google Storage resumable upload is allowed"},
      {kGood + "&upload_id=ABC123", "Only a Google Storage resumable upload is allowed"},
      {kGood + "&uploadType=resumable", "Only a Google Storage resumable upload is allowed"},
      {kBase + "?uploadType=multipart&upload_id=ABC123", "Only a Google Storage resumable upload is allowed"},
      {kBase + "?uploadtype=resumable&upload_id=ABC123", "Only a Google Storage resumable upload is allowed"},
      {kBase + "?uploadType=Resumable&upload_id=ABC123", "Only a Google Storage resumable upload is allowed"},
      {kBase + "?upload_id=ABC123", "Only a Google Storage resumable upload is allowed"},
      {kBase + "?uploadType=resumable", "Only a Google Storage resumable upload is allowed"},
      {kBase + "?uploadType=resumable&upload_id=", "Only a Google Storage resumable upload is allowed"},
      {kBase + "?uploadType=resumable&upload_id=" + std::string(4097, 'u'),
       "Only a Google Storage resumable upload is allowed"},
      {kBase, "Only a Google Storage resumable upload is allowed"},
  };
  // The released rule, and the same rule in a build that names a loopback stand-in.
  for (const auto& c : cases) {
    for (std::string_view loopback : {"", "http://127.0.0.1:8789"}) {
      auto r = destination(c.address, storage_upload_host(), loopback);
      if (!c.error) {
        EXPECT_TRUE(r.ok()) << c.address << ": " << (r ? "" : r.error());
      } else {
        // Stops the test at once, because error() below needs a failed result.
        ASSERT_FALSE(r.ok()) << c.address;
        EXPECT_EQ(r.error(), c.error) << c.address;
      }
    }
  }
}

TEST(UploadDestinationTest, ALoopbackStandInOnlyWhenTheBuildNamesOne) {
  const std::string session = "/upload/storage/v1/b/bucket-1/o?uploadType=resumable&upload_id=ABC123";
  const std::string stand_in = "http://127.0.0.1:8789";
  struct Case {
    std::string address, loopback;
    bool accepted;
  } cases[] = {
      {stand_in + session, stand_in, true},
      {"HTTP://127.0.0.1:8789" + session, stand_in, true},
      {"http://[::1]:8789" + session, "http://[::1]:8789", true},
      {"http://localhost:8789" + session, "http://localhost:8789", true},
      // Not named by the build, or named but not this one.
      {stand_in + session, "", false},
      {"http://127.0.0.1:8790" + session, stand_in, false},
      {"http://127.0.0.1" + session, stand_in, false},
      {"https://127.0.0.1:8789" + session, stand_in, false},
      {"http://localhost:8789" + session, stand_in, false},
      {"http://127.0.0.2:8789" + session, stand_in, false},
      // A setting that is no loopback http origin with a port names no stand-in.
      {"http://example.com:8789" + session, "http://example.com:8789", false},
      {"http://10.0.0.1:8789" + session, "http://10.0.0.1:8789", false},
      {"https://127.0.0.1:8789" + session, "https://127.0.0.1:8789", false},
      {"http://127.0.0.1" + session, "http://127.0.0.1", false},
      {"http://127.0.0.1:80" + session, "http://127.0.0.1:80", false},
      {stand_in + session, stand_in + "/", false},
      // The session rules stay the same on the stand-in.
      {stand_in + "/upload/storage/v1/b/bucket-1/o/?uploadType=resumable&upload_id=ABC123", stand_in, false},
      {stand_in + session + "&upload_id=OTHER", stand_in, false},
      {"http://me@127.0.0.1:8789" + session, stand_in, false},
      {stand_in + session + "#x", stand_in, false},
  };
  for (const Case& c : cases) {
    auto r = destination(c.address, storage_upload_host(), c.loopback);
    if (c.accepted) {
      EXPECT_TRUE(r.ok()) << c.address << " with " << c.loopback << ": " << (r ? "" : r.error());
    } else {
      ASSERT_FALSE(r.ok()) << c.address << " with " << c.loopback;
      // A bad setting gives the same message as a bad address, so the text doesn't tell which of
      // the two was at fault.
      EXPECT_EQ(r.error(), "Only a Google Storage resumable upload is allowed") << c.address;
    }
  }
}

// What the build was configured with reaches the relay: a development build names the
// stand-in (scripts/build.sh passes it), a released build names none.
TEST(UploadDestinationTest, TheBuildsOwnStandIn) {
  const std::string session = "/upload/storage/v1/b/bucket-1/o?uploadType=resumable&upload_id=ABC123";
  const std::string origin(loopback_storage_origin());
  EXPECT_TRUE(destination(kGood).ok());
  // The result depends on how the tests were built, so a single run covers one of the two
  // branches.
  if (origin.empty()) {
    EXPECT_FALSE(destination("http://127.0.0.1:8789" + session).ok());
  } else {
    // Checks the configured origin by itself first, so that a bad setting isn't mistaken for a
    // fault in the session address.
    ASSERT_TRUE(loopback_storage(origin)) << origin;
    EXPECT_TRUE(destination(origin + session).ok()) << origin;
  }
}

TEST(UploadDestinationTest, SendsTheParsedFormWithoutTheDefaultPort) {
  const std::string host(storage_upload_host());
  auto r = destination("https://" + host + ":443/upload/storage/v1/b/bucket-1/o?uploadType=resumable&upload_id=A%2FB&x=y+z");
  ASSERT_TRUE(r.ok());
  // Port 443 disappears as the default for https, while the query keeps %2F and "+" as they were
  // written.
  EXPECT_EQ(r->href(), kBase + "?uploadType=resumable&upload_id=A%2FB&x=y+z");
  // Percent-decoded, the id counts in bytes: 4,096 escapes of three characters each still fit.
  std::string escaped;
  // 12,288 characters that decode to 4,096 bytes, exactly the limit. The one escape added below
  // makes it 4,097.
  for (int i = 0; i < 4096; ++i) escaped += "%41";
  EXPECT_TRUE(destination(kBase + "?uploadType=resumable&upload_id=" + escaped).ok());
  EXPECT_FALSE(destination(kBase + "?uploadType=resumable&upload_id=" + escaped + "%41").ok());
  // The same good address fails once another host is the permitted one, so the host argument is
  // what decides.
  EXPECT_FALSE(destination(kGood, "other.example").ok());
}

// bytes is the length of the chunk that comes with the range; the pair is judged together.
struct RangeCase {
  const char* range;
  uint64_t bytes;
  bool valid;
};

TEST(UploadRangeTest, TheRangeMustMatchTheChunkAndTheLimits) {
  const std::vector<RangeCase> cases = {
      {"bytes 0-8388607/20000000", 8'388'608, true},
      {"bytes 0-8388607/20000000", 8'388'607, false},
      {"bytes 0-8388608/20000000", 8'388'609, false},
      {"bytes 8388608-16777215/20000000", 8'388'608, true},
      {"bytes 16777216-19999999/20000000", 3'222'784, true},
      {"bytes 0-0/1", 1, true},
      {"bytes 0-9/10", 10, true},
      {"bytes 0-10/10", 11, false},
      {"bytes +0-+9/+10", 10, true},
      {"bytes ++0-9/10", 10, false},
      {"bytes -0-9/10", 10, false},
      {"bytes 0-9/-10", 10, false},
      {"bytes 0 -9/10", 10, false},
      {"bytes 0-9/10 ", 10, false},
      {"Bytes 0-9/10", 10, false},
      {"bytes  0-9/10", 10, false},
      {"bytes 0-9", 10, false},
      {"bytes -9/10", 10, false},
      {"bytes 0-/10", 10, false},
      {"bytes 09/10", 10, false},
      {"bytes 5-4/10", 0, false},
      {"bytes 0-9/18446744073709551616", 10, false},
      {"bytes */524288000", 0, true},
      {"bytes 524287999-524287999/524288000", 1, true},
      {"bytes 524287999-524287999/524288001", 1, false},
      {"bytes */524288001", 0, false},
      {"bytes */0", 0, false},
      {"bytes */10", 1, false},
      {"bytes */+10", 0, true},
      {"bytes */", 0, false},
      {"bytes 0-0/1", 0, false},
      {"", 0, false},
  };
  // The length is printed as well because some ranges appear more than once with different
  // lengths.
  for (const auto& c : cases) EXPECT_EQ(valid_range(c.range, c.bytes), c.valid) << c.range << " with " << c.bytes;
}

// The handler discards its answer, since the tests look at what the helper functions return and
// not at a reply to the call.
Invocation make_call(std::map<std::string, std::string> headers = {}) {
  return Invocation("upload_chunk", "main", "vorpin-app://localhost", std::move(headers), [](Answer) {});
}

TEST(UploadBodyTest, RawBytesAreCopiedAndEmptyJsonIsAProbeOnly) {
  auto raw = make_call();
  // Three bytes against a range of ten: upload_body hands them over regardless, and comparing the
  // two is the task of valid_range.
  raw.set_bytes({1, 2, 3});
  auto copied = upload_body(raw, "bytes 0-9/10");  // the length is judged afterwards
  ASSERT_TRUE(copied.ok());
  EXPECT_EQ(*copied, (Bytes{1, 2, 3}));

  for (const char* text : {"null", "[]", "{}"}) {
    auto probe = make_call();
    probe.set_args(Json::parse(text));
    auto empty = upload_body(probe, "bytes */524288000");
    ASSERT_TRUE(empty.ok()) << text;
    EXPECT_TRUE(empty->empty());
    // The same call with a range that announces data: the empty JSON is now refused, so it is the
    // range that makes it a probe. Using the call twice also requires upload_body to leave its
    // arguments in place.
    auto chunk = upload_body(probe, "bytes 0-9/10");
    ASSERT_FALSE(chunk.ok()) << text;
    EXPECT_EQ(chunk.error(), "Expected binary upload bytes");
  }
  // The range is that of a probe, so the refusal comes from the JSON alone. Zero, an empty string
  // and false don't pass for empty.
  for (const char* text : {"0", "\"\"", "[0]", "{\"a\":1}", "false"}) {
    auto other = make_call();
    other.set_args(Json::parse(text));
    auto r = upload_body(other, "bytes */10");
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), "Expected binary upload bytes");
  }
}

TEST(UploadHeaderTest, OnlyVisibleAsciiAndTabsCount) {
  // Each bad value spoils its header as a whole: 0x80 is outside ASCII and 0x7F is a control
  // character. The result is the same nullopt as for an absent header, so a caller can't tell the
  // two apart.
  auto call = make_call({{"x-vorpin-upload-range", "bytes\t0-9/10"},
                         {"x-vorpin-upload-url", "https://h/\x80"},
                         {"x-other", "a\x7f"}});
  EXPECT_EQ(plain_header(call, "x-vorpin-upload-range"), "bytes\t0-9/10");
  EXPECT_EQ(plain_header(call, "x-vorpin-upload-url"), std::nullopt);
  EXPECT_EQ(plain_header(call, "x-other"), std::nullopt);
  EXPECT_EQ(plain_header(call, "x-absent"), std::nullopt);
}

TEST(UploadReplyTest, SerialisesStatusThenRange) {
  // Comparing the dumped text also fixes the order of the keys. A missing range becomes null,
  // whereas an empty one stays an empty string.
  EXPECT_EQ(to_json(Reply{308, "bytes=0-8388607"}).dump(), R"({"status":308,"range":"bytes=0-8388607"})");
  EXPECT_EQ(to_json(Reply{200, std::nullopt}).dump(), R"({"status":200,"range":null})");
  EXPECT_EQ(to_json(Reply{308, ""}).dump(), R"({"status":308,"range":""})");
}

}  // namespace
}  // namespace vorpin
