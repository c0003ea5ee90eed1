/*
 * Tests parsing the server field into scheme, host and port, rejection of unusable fields,
 * detection of a login written into the field, and the display name built from the field.
 */
#include "util/server_address.h"

#include <gtest/gtest.h>

namespace kestrava {
namespace {

// One parsing case: the field text and the scheme, host and port it must yield.
struct EndpointCase {
  const char* field;
  ServerScheme scheme;
  const char* host;
  int port;
};

class ServerEndpointTest : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(ServerEndpointTest, SchemeHostAndPort) {
  const EndpointCase& c = GetParam();
  const auto endpoint = ParseServerField(c.field);
  ASSERT_TRUE(endpoint.has_value()) << c.field;
  EXPECT_EQ(endpoint->scheme, c.scheme);
  EXPECT_EQ(endpoint->host, c.host);
  EXPECT_EQ(endpoint->port, c.port);
}

// Default ports are 21 without a scheme and for ftp and ftpes, 990 for ftps and 22 for sftp. The
// scheme is matched regardless of case, and an unbracketed IPv6 host comes back in brackets.
INSTANTIATE_TEST_SUITE_P(Fields, ServerEndpointTest,
                         ::testing::Values(EndpointCase{"host.example", ServerScheme::None, "host.example", 21},
                                           EndpointCase{"host.example:2121", ServerScheme::None, "host.example", 2121},
                                           EndpointCase{"ftp://host.example", ServerScheme::Ftp, "host.example", 21},
                                           EndpointCase{"ftpes://host.example", ServerScheme::Ftpes, "host.example",
                                                        21},
                                           EndpointCase{"ftps://host.example", ServerScheme::Ftps, "host.example", 990},
                                           EndpointCase{"FTPS://h:9990", ServerScheme::Ftps, "h", 9990},
                                           EndpointCase{"sftp://host.example", ServerScheme::Sftp, "host.example", 22},
                                           EndpointCase{"sftp://[::1]:2222", ServerScheme::Sftp, "[::1]", 2222},
                                           EndpointCase{"sftp://::1", ServerScheme::Sftp, "[::1]", 22},
                                           EndpointCase{"127.0.0.1:2141", ServerScheme::None, "127.0.0.1", 2141}));

TEST(ServerEndpointTest, UnusableFieldsAreRefused) {
  // Rejected, in order: empty text, no host, port 0, port above 65535, a port that is not a
  // number, a path, a blank, a login, an unknown scheme, a single slash, an unclosed bracket and a
  // line break.
  for (const char* field : {"", "sftp://", "ftpes://h:0", "h:65536", "h:x", "sftp://h/dir", "h h", "ftpes://u@h",
                            "http://h", "sftp:/h", "[::1", "h\r\nx"}) {
    EXPECT_FALSE(ParseServerField(field).has_value()) << field;
  }
}

TEST(ServerFieldTest, LoginInTheFieldIsRecognised) {
  // An "@" counts as a login even when no user name stands before it.
  for (const char* field : {"kvtest:Geheim-Pw-4711@127.0.0.1:2141", "sftp://anna@host", "ftpes://a:b@h", "@h"}) {
    EXPECT_TRUE(ServerFieldHoldsLogin(field)) << field;
  }
  EXPECT_FALSE(ServerFieldHoldsLogin("sftp://host.example:22"));
  // The refusal never repeats what the user typed.
  EXPECT_EQ(std::string(kServerFieldLoginText).find("Geheim"), std::string::npos);
}

TEST(ServerFieldTest, DisplayNameKeepsTheGivenSchemeAndDefaultsToFtp) {
  EXPECT_EQ(ServerDisplayName("host:2121"), "ftp://host:2121");
  EXPECT_EQ(ServerDisplayName("Ftp://host"), "ftp://host");
  EXPECT_EQ(ServerDisplayName("ftpes://host"), "ftpes://host");
  EXPECT_EQ(ServerDisplayName("sftp://host:22"), "sftp://host:22");
  // Not one of the four schemes: the field is the server name, as before.
  EXPECT_EQ(ServerDisplayName("FTP:host"), "ftp://FTP:host");
}

}  // namespace
}  // namespace kestrava
