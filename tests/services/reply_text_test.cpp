// A reply body as a message quotes it: an error page is told by its text on
// one line, and whatever is quoted stops at the stated length.

#include <gtest/gtest.h>

#include <string>

#include "services/http_client.hpp"

namespace kerbonix::services {
namespace {

TEST(ReplyTextForMessage, AnHtmlPageIsOneLineOfItsText) {
  const struct {
    const char* name;
    std::string body;
    std::string quoted;
  } cases[] = {
      {"error page",
       "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n<title>414 URI Too Long</title>\n"
       "<style>body { color: red }</style>\n</head><body>\n<h1>URI   Too Long</h1>\n<p>The requested URL's length "
       "exceeds\n\tthe capacity limit&nbsp;for this server.<br>\n</p>\n<script>alert(1)</script></body></html>\n",
       "URI Too Long The requested URL's length exceeds the capacity limit for this server."},
      {"lower case, leading blank line", "\n  <html><body><p>a</p><p>b</p></body></html>", "a b"},
      {"markup only", "<!doctype html><html><head><title>t</title></head><body></body></html>", ""},
      // Only a whole page is read as HTML: JSON or text that holds markup is quoted as it is.
      {"json", R"({"error":"<b>bad</b>"})", R"({"error":"<b>bad</b>"})"},
      {"plain text", "Bad request\n<b>x</b>", "Bad request\n<b>x</b>"},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_text_for_message(c.body), c.quoted) << c.name;
}

TEST(ReplyTextForMessage, APageIsCutAfterItsTextIsTaken) {
  // The markup alone is longer than the limit; the text that is left is cut.
  std::string page = "<!DOCTYPE html><html><body>";
  for (int i = 0; i < 3000; ++i) page += "<span class=\"padding\">w</span>\n";
  page += "</body></html>";
  const std::string quoted = reply_text_for_message(page);
  EXPECT_EQ(quoted.find('<'), std::string::npos);
  EXPECT_EQ(quoted.find('\n'), std::string::npos);
  EXPECT_TRUE(quoted.starts_with("w w w ")) << quoted.substr(0, 40);
  EXPECT_TRUE(quoted.ends_with("…"));
  EXPECT_EQ(quoted.size(), kQuotedReplyMaxChars + std::string("…").size());
}

}  // namespace
}  // namespace kerbonix::services
