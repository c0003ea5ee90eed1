// Pure pieces of a request: server field, URL escaping, control characters, ASCII line ends,
// step tracking and the error text form. No server needed.
#include "ftp/ftp_request_text.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "ftp/ftp_command_trace.h"
#include "ftp/ftp_error_text.h"
#include "ftp/local_file_source.h"

namespace kestrava {
namespace {

struct ServerCase {
  std::string field;
  std::string url;  // empty: refused
};

class FtpServerUrlTest : public ::testing::TestWithParam<ServerCase> {};

// Each row must give exactly the expected URL. A row whose expected URL is empty must give no URL
// at all.
TEST_P(FtpServerUrlTest, BuildsUrlOrRefuses) {
  const auto url = FtpServerUrl(GetParam().field);
  if (GetParam().url.empty()) {
    // The streamed message is only built when the check fails, which is exactly when url holds a
    // value, so the dereference prints the URL that should have been refused.
    EXPECT_FALSE(url.has_value()) << *url;
  } else {
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(*url, GetParam().url);
  }
}

// Bare IPv6 addresses gain brackets, and a bracketed one keeps its port. A non-ASCII host name is
// kept byte for byte. The highest port, 65535, is accepted, while 0 and 65536 are refused. A
// scheme with no host, or with a user part, is refused like a plain field would be.
INSTANTIATE_TEST_SUITE_P(
    Fields, FtpServerUrlTest,
    ::testing::Values(ServerCase{"ftp.example.com", "ftp://ftp.example.com/"},
                      ServerCase{"ftp.example.com:2121", "ftp://ftp.example.com:2121/"},
                      ServerCase{"127.0.0.1:65535", "ftp://127.0.0.1:65535/"}, ServerCase{"::1", "ftp://[::1]/"},
                      ServerCase{"[::1]:2121", "ftp://[::1]:2121/"},
                      ServerCase{"müller-web.de", "ftp://müller-web.de/"},
                      // the scheme picks curl's protocol; explicit TLS starts as plain FTP
                      ServerCase{"ftp://h", "ftp://h/"}, ServerCase{"ftpes://h:2121", "ftp://h:2121/"},
                      ServerCase{"ftps://h", "ftps://h/"}, ServerCase{"sftp://[::1]:2222", "sftp://[::1]:2222/"},
                      ServerCase{"sftp://", ""}, ServerCase{"sftp://u@h", ""},
                      // refused: would change the URL's meaning, or no usable port
                      ServerCase{"", ""}, ServerCase{"host:0", ""}, ServerCase{"host:65536", ""},
                      ServerCase{"host:", ""}, ServerCase{"host:21x", ""}, ServerCase{":21", ""},
                      ServerCase{"user:pw@host", ""}, ServerCase{"host/dir", ""}, ServerCase{"host?x", ""},
                      ServerCase{"host#x", ""}, ServerCase{"host name", ""}, ServerCase{"host\r\n", ""},
                      ServerCase{"host\\x", ""}, ServerCase{"[::1", ""}, ServerCase{"[::1]x", ""}));

// Letters, digits, '-', '_' and '~' pass unchanged. '.', '/', '%' and the other characters shown
// become %XX with uppercase hex digits. A UTF-8 'ä' is escaped byte by byte, so "ä" gives
// "%C3%A4".
TEST(EscapeUrlSegmentTest, EscapesEverythingButUnreservedLettersDigits) {
  EXPECT_EQ(EscapeUrlSegment("Index-2_~x"), "Index-2_~x");
  EXPECT_EQ(EscapeUrlSegment("a b#c%d?e;f/g.h"), "a%20b%23c%25d%3Fe%3Bf%2Fg%2Eh");
  EXPECT_EQ(EscapeUrlSegment("ä"), "%C3%A4");
  EXPECT_EQ(EscapeUrlSegment(std::string("\xFF\x01", 2)), "%FF%01");
}

// Each byte 0x00 to 0x1F is tested behind a harmless 'a', so a match at the start alone would not
// pass. The NUL case is built with an explicit length of 3, so the zero byte sits inside the
// string.
TEST(HasControlCharacterTest, FindsEveryByteBelowBlankAndDel) {
  for (int c = 0; c < 0x20; ++c) EXPECT_TRUE(HasControlCharacter("a" + std::string(1, static_cast<char>(c)))) << c;
  EXPECT_TRUE(HasControlCharacter("a\x7F"));
  EXPECT_TRUE(HasControlCharacter(std::string("x\0y", 3)));
  EXPECT_FALSE(HasControlCharacter("Grüße, #1 ~ 100% ok?"));
  EXPECT_FALSE(HasControlCharacter(""));
}

// Feeds the input in chunks of every size, so line ends split across reads are covered.
std::string ConvertInChunks(const std::string& in, size_t chunk) {
  // One converter serves all chunks, so a CR at the end of one chunk is still known when the LF
  // arrives at the start of the next.
  LineEndConverter converter;
  std::string out;
  for (size_t pos = 0; pos < in.size(); pos += chunk) {
    const size_t n = std::min(chunk, in.size() - pos);
    // The buffer allows two output bytes per input byte, enough for every byte to be a bare LF
    // that grows into CR LF. Convert returns the count it wrote, and the resize trims the buffer
    // to that count.
    std::string buffer(2 * n, '\0');
    buffer.resize(converter.Convert(in.data() + pos, n, buffer.data()));
    out += buffer;
  }
  return out;
}

TEST(LineEndConverterTest, EveryLocalLineEndBecomesOneCrLf) {
  // Together the cases show that only an LF with no CR before it gains a CR. A CR LF pair is not
  // doubled, and a lone CR is left alone, as in "lone\rcr".
  const struct {
    std::string in, wire;
  } cases[] = {
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"\r\n\r\n", "\r\n\r\n"},
      {"mixed\nends\r\nhere", "mixed\r\nends\r\nhere"},
      {"lone\rcr", "lone\rcr"},
      {"\r\r\n", "\r\r\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // Chunk sizes run from 1 to one past the input length, so every split point is tried, as well
    // as the whole input in one read. For "" the only size is 1, and ConvertInChunks never calls
    // the converter.
    for (size_t chunk = 1; chunk <= c.in.size() + 1; ++chunk) {
      EXPECT_EQ(ConvertInChunks(c.in, chunk), c.wire) << "chunk " << chunk;
    }
  }
}

TEST(FtpCommandTraceTest, StepFollowsCommandsAndKeepsRefusingReply) {
  FtpCommandTrace trace;
  trace.OnReplyReceived("220 ready\r\n");
  EXPECT_EQ(trace.Step(), FtpStep::kConnect);
  EXPECT_EQ(trace.RefusalReply(), "");
  trace.OnCommandSent("USER u\r\n");
  trace.OnCommandSent("PASS secret\r\n");
  trace.OnReplyReceived("230-Welcome\r\n230 Login ok.\r\n");
  trace.OnCommandSent("PWD\r\n");
  // Login and PWD still count as the connect step; only a later command such as CWD moves the step
  // on.
  EXPECT_EQ(trace.Step(), FtpStep::kConnect);
  EXPECT_EQ(trace.LastReply(), "");  // cleared for the command in flight
  trace.OnCommandSent("CWD /x\r\n");
  trace.OnReplyReceived("550 No such directory.\r\n");
  // The 550 reply fixes the step at the CWD that drew it. The QUIT and its 221 afterwards move
  // neither the step nor the refusal.
  EXPECT_EQ(trace.Step(), FtpStep::kChangeDirectory);
  trace.OnCommandSent("QUIT\r\n");
  trace.OnReplyReceived("221 Goodbye.\r\n");
  // The refusal is kept without its trailing CR LF.
  EXPECT_EQ(trace.RefusalReply(), "550 No such directory.");
  EXPECT_EQ(trace.Step(), FtpStep::kChangeDirectory);
}

// Lowercase "stor" is among the commands, so the verb must be recognized whatever its case. The
// 150 reply starts with 1, and a positive reply like this is not recorded as a refusal.
TEST(FtpCommandTraceTest, DataCommandsAreTheTransferStep) {
  for (const char* command :
       {"EPSV\r\n", "PASV\r\n", "EPRT |1|127.0.0.1|5000|\r\n", "TYPE I\r\n", "stor x\r\n", "DELE x\r\n"}) {
    FtpCommandTrace trace;
    trace.OnCommandSent("USER u\r\n");
    trace.OnCommandSent(command);
    EXPECT_EQ(trace.Step(), FtpStep::kTransfer) << command;
    trace.OnReplyReceived("150 Ok to send data.\r\n");
    EXPECT_EQ(trace.RefusalReply(), "") << "a positive reply is no refusal";
  }
}

TEST(FtpErrorTextTest, KeepsTheFormOperationCodeMessageAndReply) {
  // 6 is libcurl's number for CURLE_COULDNT_RESOLVE_HOST. The text is the operation, " error code:
  // ", the number, " Message: ", then the message.
  EXPECT_EQ(FtpErrorText(CURLE_COULDNT_RESOLVE_HOST, "InternetConnect"),
            "InternetConnect error code: 6 Message: " + FtpMessage(CURLE_COULDNT_RESOLVE_HOST, "InternetConnect"));
  // The detail goes in parentheses after the message, and the server's reply follows after a CR
  // LF.
  EXPECT_EQ(FtpErrorText(CURLE_QUOTE_ERROR, "FtpDeleteFile", "Steuerzeichen im Dateinamen", "550 Not found."),
            "FtpDeleteFile error code: 21 Message: Der Server hat das Löschen der Datei abgelehnt"
            " (Steuerzeichen im Dateinamen)\r\n550 Not found.");
  // A detail equal to the message is not repeated.
  EXPECT_EQ(FtpErrorText(CURLE_ABORTED_BY_CALLBACK, "InternetConnect", "Vorgang abgebrochen"),
            "InternetConnect error code: 42 Message: Vorgang abgebrochen");
}

}  // namespace
}  // namespace kestrava
