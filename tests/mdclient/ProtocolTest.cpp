// Pure protocol core: bytes in, values out; no sockets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "FuzzEntries.h"
#include "protocol/KeyFrame.h"
#include "protocol/RtspAuth.h"
#include "protocol/RtspParser.h"
#include "protocol/RtspRequest.h"
#include "protocol/RtspUrl.h"
#include "protocol/Sdp.h"
#include "protocol/Text.h"

namespace mdclient {
namespace {

// User and password as written: the last '@' followed by a host and the path ends the password.
TEST(RtspUrlTest, SplitsCredentialsHostPortAndPath) {
  struct Case {
    const char* url;
    const char *user, *password, *host;
    uint16_t port;
    const char *pathAndQuery, *requestUri;
  } cases[] = {
      {"rtsp://root:pass@192.168.0.90:8554/axis-media/media.amp?videocodec=h264&camera=1", "root", "pass",
       "192.168.0.90", 8554, "/axis-media/media.amp?videocodec=h264&camera=1",
       "rtsp://192.168.0.90:8554/axis-media/media.amp?videocodec=h264&camera=1"},
      {"rtsp://admin:p@ss:w@rd@cam.local/media", "admin", "p@ss:w@rd", "cam.local", 554, "/media",
       "rtsp://cam.local/media"},
      {"rtsp://admin:a/b@c@10.0.0.1:554/media?x=y@z", "admin", "a/b@c", "10.0.0.1", 554, "/media?x=y@z", nullptr},
      {"rtsp://us%40er:p%3Aw%25d@cam/", "us%40er", "p%3Aw%25d", "cam", 554, "/", nullptr},
      {"rtsp://root:1234/a b?c#d@e:f@cam:554/x?y=1", "root", "1234/a b?c#d@e:f", "cam", 554, "/x?y=1", nullptr},
      {"rtsp:// :@cam/x", " ", "", "cam", 554, "/x", nullptr},
      {"RTSP://cam:10554?mail=a@b", "", "", "cam", 10554, "/?mail=a@b", nullptr},  // no credentials
      {"rtsp://[::1]:8554/x", "", "", "::1", 8554, "/x", "rtsp://[::1]:8554/x"},
  };
  for (const Case& c : cases) {
    auto url = ParseRtspUrl(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(url->hasCredentials, *c.user != 0) << c.url;
    EXPECT_EQ(url->user + "|" + url->password + "|" + url->host + "|" + url->pathAndQuery,
              std::string(c.user) + "|" + c.password + "|" + c.host + "|" + c.pathAndQuery);
    EXPECT_EQ(url->port, c.port) << c.url;
    if (c.requestUri != nullptr) {
      EXPECT_EQ(url->RequestUri(), c.requestUri);
    }
  }
}

TEST(RtspUrlTest, RejectsMalformedUrls) {
  for (const char* bad :
       {"", "http://cam/x", "rtsp://", "rtsp://:554/x", "rtsp://cam:/x", "rtsp://cam:0/x", "rtsp://cam:65536/x",
        "rtsp://cam:12ab/x", "rtsp://u:p@/x", "rtsp://ca m/x", "rtsp://[::1/x", "rtsp://cam\n/x", "rtsp://cam/a b"}) {
    std::string error;
    EXPECT_FALSE(ParseRtspUrl(bad, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(RtspUrlTest, RedactionNeverShowsThePassword) {
  EXPECT_EQ(RedactUrl("rtsp://root:s3cr@t@cam:554/media.amp"), "rtsp://cam:554/media.amp");
  EXPECT_EQ(RedactUrl("rtsp://root:s3cret@"), "<invalid url>");
}

TEST(RtspAuthTest, DigestMatchesRfc2617Example) {
  auto challenge = ParseAuthChallenge(
      "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
      "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
  ASSERT_TRUE(challenge);
  EXPECT_EQ(challenge->qop, "auth");
  DigestRequest request{"Mufasa", "Circle Of Life", "GET", "/dir/index.html", 1, "0a4f113b"};
  EXPECT_EQ(DigestResponse(*challenge, request), "6629fae49393a05397450978507c4ef1");
  for (const char* part : {"response=\"6629fae49393a05397450978507c4ef1\"", "nc=00000001", "opaque=\"5ccc069c"}) {
    EXPECT_NE(AuthorizationValue(*challenge, request).find(part), std::string::npos) << part;
  }
}

TEST(RtspAuthTest, DigestWithoutQopIsRfc2069Style) {
  auto challenge = ParseAuthChallenge("Digest realm=\"AXIS_ACCC8E000000\", nonce=\"0001a2b3\", stale=FALSE");
  ASSERT_TRUE(challenge);
  EXPECT_TRUE(challenge->qop.empty());
  DigestRequest request{"root", "pass", "DESCRIBE", "rtsp://cam/media.amp", 7, "ignored"};
  EXPECT_EQ(DigestResponse(*challenge, request),
            Md5Hex(Md5Hex("root:AXIS_ACCC8E000000:pass") + ":0001a2b3:" + Md5Hex("DESCRIBE:rtsp://cam/media.amp")));
  EXPECT_EQ(AuthorizationValue(*challenge, request).find("nc="), std::string::npos);
}

TEST(RtspAuthTest, ChoosesDigestOverBasicAndRejectsUnusable) {
  std::string basic = "Basic realm=\"cam\"";
  std::string digest = "Digest realm=\"cam\", nonce=\"abc\"";
  auto chosen = ChooseAuthChallenge({&basic, &digest});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->scheme, AuthChallenge::Scheme::kDigest);
  for (const char* unusable : {"Digest realm=\"cam\", nonce=\"abc\", algorithm=SHA-256", "Digest realm=\"cam\"",
                               "Negotiate abc", "Digest realm=\"unterminated, nonce=\"x"}) {
    EXPECT_FALSE(ParseAuthChallenge(unusable)) << unusable;
  }
  EXPECT_EQ(AuthorizationValue(*ParseAuthChallenge(basic), {"Aladdin", "open sesame", "", "", 1, ""}),
            "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

// Records what the parser reports.
struct Recorder : RtspStreamParser::Listener {
  std::vector<RtspMessage> messages;
  std::vector<std::pair<int, std::vector<uint8_t>>> frames;
  std::vector<char> order;  // 'm' or 'f' in arrival order
  void OnMessage(const RtspMessage& message) override {
    messages.push_back(message);
    order.push_back('m');
  }
  void OnInterleaved(uint8_t channel, const uint8_t* data, size_t size) override {
    frames.emplace_back(channel, std::vector<uint8_t>(data, data + size));
    order.push_back('f');
  }
};

std::string Frame(uint8_t channel, size_t size, uint8_t fill) {
  std::string frame = {'$', static_cast<char>(channel), static_cast<char>(size >> 8), static_cast<char>(size)};
  frame.append(size, static_cast<char>(fill));
  return frame;
}

const std::string kSdp = "v=0\r\nm=video 0 RTP/AVP 96\r\na=control:trackID=1\r\n";

std::string MixedStream() {
  return "RTSP/1.0 200 OK\r\nCSeq: 4\r\nSession: 1A2B;timeout=30\r\n\r\n" + Frame(0, 1400, 0x11) + Frame(1, 28, 0x22) +
         "\r\n" + "RTSP/1.0 200 OK\r\nCSeq: 5\r\nContent-Type: application/sdp\r\nContent-Length: " +
         std::to_string(kSdp.size()) + "\r\nX-Folded: a\r\n b\r\n\r\n" + kSdp + Frame(2, 40000, 0x33) +
         "ANNOUNCE rtsp://cam/x RTSP/1.0\nCSeq: 9\n\n" + Frame(0, 0, 0) + Frame(3, 1, 0x44);
}

void ExpectMixedStream(const Recorder& recorder) {
  ASSERT_EQ(recorder.messages.size(), 3u);
  ASSERT_EQ(recorder.frames.size(), 4u);  // the empty frame is skipped
  EXPECT_EQ((std::string(recorder.order.begin(), recorder.order.end())), "mffmfmf");
  EXPECT_EQ(*recorder.messages[0].Find("session"), "1A2B;timeout=30");  // any case
  EXPECT_EQ(recorder.messages[1].body, kSdp);
  EXPECT_EQ(*recorder.messages[1].Find("X-Folded"), "a b");
  EXPECT_EQ(recorder.messages[2].method + std::to_string(recorder.messages[2].CSeq()), "ANNOUNCE9");
  EXPECT_EQ(recorder.frames[0].second, std::vector<uint8_t>(1400, 0x11));
  EXPECT_EQ(recorder.frames[2].second, std::vector<uint8_t>(40000, 0x33));
  EXPECT_EQ(recorder.frames[3].first, 3);
}

// The same messages and frames whether the stream comes whole, byte by byte or in random chunks.
TEST(RtspStreamParserTest, DemultiplexesHoweverTheStreamIsCut) {
  const std::string stream = MixedStream();
  std::mt19937 random(1234);
  for (int round = 0; round < 52; ++round) {
    RtspStreamParser parser;
    Recorder recorder;
    for (size_t at = 0; at < stream.size();) {
      size_t chunk = round == 0 ? stream.size() : round == 1 ? 1 : 1 + random() % 3000;
      chunk = std::min(stream.size() - at, chunk);
      ASSERT_TRUE(parser.Feed(reinterpret_cast<const uint8_t*>(stream.data() + at), chunk, recorder));
      at += chunk;
    }
    ExpectMixedStream(recorder);
  }
}

TEST(RtspStreamParserTest, FailsFastOnGarbageAndOversizedInput) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  std::string binary = {'\x80', '\x60', '\x00', '\x01', 'a'};
  std::vector<Case> cases = {
      {"binary", binary},
      {"lowercase", "hello world\r\n\r\n"},
      {"bad status", "RTSP/1.0 2x0 OK\r\n\r\n"},
      {"header line without colon", "RTSP/1.0 200 OK\r\nCSeq 1\r\n\r\n"},
      {"bad length", "RTSP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n"},
      {"huge body", "RTSP/1.0 200 OK\r\nContent-Length: 999999999\r\n\r\n"},
      {"request without version", "PLAY rtsp://x\r\n\r\n"},
      {"endless header", "RTSP/1.0 200 OK\r\nX: " + std::string(70000, 'a')},
  };
  for (const Case& c : cases) {
    RtspStreamParser parser;
    Recorder recorder;
    EXPECT_FALSE(parser.Feed(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), recorder)) << c.name;
    EXPECT_TRUE(parser.Failed()) << c.name;
    EXPECT_FALSE(parser.Error().empty()) << c.name;
    EXPECT_TRUE(recorder.messages.empty()) << c.name;
    // Stays failed.
    EXPECT_FALSE(parser.Feed(reinterpret_cast<const uint8_t*>("\r\n"), 2, recorder)) << c.name;
  }
}

TEST(SdpTest, ExtractsMediaAndResolvesControls) {
  SessionDescription description = ParseSessionDescription(
      "v=0\r\na=control:*\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n"
      "m=audio 0 RTP/AVP 0\na=control:rtsp://cam/abs/track2\nm=application 0 RTP/AVP 98\r\n");
  EXPECT_EQ(description.sessionControl, "*");
  ASSERT_EQ(description.media.size(), 3u);
  EXPECT_EQ(description.media[1].kind, MediaKind::kAudio);
  EXPECT_EQ(description.media[2].kind, MediaKind::kMetadata);
  ASSERT_EQ(description.media[0].formats.size(), 1u);
  EXPECT_EQ(description.media[0].formats[0].type, 96);
  EXPECT_EQ(VideoCodecOf(description.media[0].formats[0].encoding), VideoCodec::kH264);
  // "*" and a control relative to a Content-Base ending in '/' are driven through the scripted peer.
  const std::string base = "rtsp://cam/media.amp?camera=1";
  EXPECT_EQ(ResolveControlUrl(base, "trackID=1"), base + "/trackID=1");
  EXPECT_EQ(ResolveControlUrl(base + "/", "/trackID=1"), base + "/trackID=1");
  EXPECT_EQ(ResolveControlUrl(base, ""), base);
  EXPECT_EQ(ResolveControlUrl(base, "rtsp://cam/abs/track2"), "rtsp://cam/abs/track2");
}

// The edges the session relies on; the common forms are driven through the scripted peer.
TEST(RtspHeadersTest, SessionTransportAndPublicEdges) {
  EXPECT_EQ(ParseSessionHeader("ABCD; timeout=junk")->timeoutSeconds, 60);
  EXPECT_FALSE(ParseSessionHeader(" ;timeout=5"));
  EXPECT_EQ(ParseInterleaved("RTP/AVP/TCP;interleaved=7")->rtcp, 8);
  EXPECT_FALSE(ParseInterleaved("RTP/AVP;unicast;client_port=5000-5001"));
  EXPECT_FALSE(ParseInterleaved("RTP/AVP/TCP;interleaved=300-301"));
  EXPECT_FALSE(ListsMethod("OPTIONS, DESCRIBE, GET_PARAMETERS", "GET_PARAMETER"));
}

// Per packet of one stream, in order: timestamp, marker, payload, and whether a key frame starts there.
TEST(KeyFrameTest, KnowsWhereADecoderCanStart) {
  using Packets = std::vector<std::tuple<uint8_t, bool, std::vector<uint8_t>, bool>>;
  const std::pair<VideoCodec, Packets> streams[] = {
      {VideoCodec::kH264,
       {{1, false, {0x65}, true},             // IDR slice
        {1, true, {0x7c, 0x05}, false},       // its FU-A continuation
        {2, true, {0x41}, false},             // P slice
        {3, false, {0x09, 0x10}, false},      // delimiter, then
        {3, false, {0x67, 0x42}, true},       // SPS
        {4, true, {0x18, 0, 2, 0x67}, true},  // STAP-A with SPS
        {5, true, {0x7c, 0x85}, true},        // FU-A starting an IDR slice
        {6, true, {0x7c, 0x81}, false}}},     // FU-A starting a P slice
      {VideoCodec::kH265,
       {{1, true, {0x26, 0x01}, true},                      // IDR_W_RADL
        {2, true, {0x02, 0x01}, false},                     // TRAIL_R
        {3, true, {0x62, 0x01, 0x95}, true},                // FU starting a CRA
        {4, true, {0x60, 0x01, 0, 2, 0x40, 0x01}, true}}},  // aggregation with a VPS
      {VideoCodec::kOther, {{1, false, {0xff}, true}, {1, true, {0xff}, false}, {2, true, {0}, true}}}};
  for (const auto& [codec, packets] : streams) {
    KeyFrameDetector detector(codec);
    for (const auto& [timestamp, marker, payload, key] : packets) {
      std::vector<uint8_t> rtp = {0x80, uint8_t(marker ? 0xe0 : 0x60), 0, 1, 0, 0, 0, timestamp, 0, 0, 0, 0};
      rtp.insert(rtp.end(), payload.begin(), payload.end());
      EXPECT_EQ(detector.StartsKeyFrame(rtp.data(), rtp.size()), key) << int(codec) << " at " << int(timestamp);
    }
  }
}

TEST(LogSafeTest, CameraBytesAreEscapedAndCut) {
  EXPECT_EQ(LogSafe("Not Found"), "Not Found");
  EXPECT_EQ(LogSafe(std::string("a\x01\xff\\\0b", 6)), "a\\x01\\xff\\x5c\\x00b");
  EXPECT_EQ(LogSafe(std::string(100, 'z'), 4), "zzzz... (100 bytes)");
}

// The session test sends a whole range; here the cut below the millisecond, an open end and refusals.
TEST(RangeTest, ClockRangeFromMicroseconds) {
  EXPECT_EQ(FormatClockRange(1718983045123999.0, 0), "clock=20240621T151725.123Z-");
  for (auto [start, end] : {std::pair{-1.0, 5.0}, {std::nan(""), 0.0}, {1e30, 0.0}}) {
    EXPECT_FALSE(FormatClockRange(start, end)) << start;
  }
}

// Every seed of the fuzz corpus goes through the fuzz entry points, so a
// crash the fuzzer once found stays fixed in ordinary builds.
TEST(MdcFuzzCorpusTest, SeedsReplay) {
  for (auto [name, entry] :
       {std::pair{"rtsp_stream", &mdclient_fuzz::FuzzRtspStream}, {"rtsp_url", &mdclient_fuzz::FuzzRtspUrl}}) {
    size_t replayed = 0;
    for (const auto& file : std::filesystem::directory_iterator(std::string(MDCLIENT_CORPUS_DIR) + "/" + name)) {
      std::ifstream in(file.path(), std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(entry(bytes.data(), bytes.size()), 0) << file.path();
      ++replayed;
    }
    EXPECT_GT(replayed, 0u) << name;
  }
}

}  // namespace
}  // namespace mdclient
