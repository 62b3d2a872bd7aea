#include "app/invoke_args.hpp"

#include <exception>

#include <nlohmann/json.hpp>

#include "records/json_document.hpp"

namespace kerbonix::app {

namespace {

constexpr std::string_view kPositionMark = " at line ";

// The reader's reasons that deserve a plainer sentence; the rest are passed on
// as the reader words them. `why` ends with " at line L column C".
std::string unreadable_arguments(std::string_view why) {
  const std::size_t mark = why.rfind(kPositionMark);
  const std::string_view reason = why.substr(0, mark);
  const std::string where =
      mark == std::string_view::npos ? std::string() : " (" + std::string(why.substr(mark + 1)) + ")";
  if (reason == "recursion limit exceeded") {
    return "The arguments nest arrays and objects more than 128 levels deep" + where +
           ". Send them with at most 128 levels of nesting.";
  }
  if (reason == "number out of range") {
    return "The arguments hold a number too large to use" + where +
           ". Send numbers between -1.7e308 and 1.7e308.";
  }
  if (reason == "trailing characters") {
    return "The arguments have more text after the JSON object" + where +
           ". Send exactly one JSON object and nothing after it.";
  }
  return "The arguments are not valid JSON: " + std::string(why) + ". Correct the text and send one JSON object.";
}

}  // namespace

// Read with the records' own reader, which bounds the nesting (commands copy
// and walk argument values recursively) and reads the whole text, NUL bytes
// included, refusing anything after the value.
Result<services::CommandArgs> parse_invoke_args(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return services::CommandArgs();
  Result<std::shared_ptr<const records::JsonDocument>> document;
  try {
    document = records::JsonDocument::read(text);
  } catch (const std::exception& e) {
    return fail(std::string("The arguments could not be read: ") + e.what() + ". Send a smaller JSON object.");
  }
  if (!document) return fail(unreadable_arguments(document.error().message));
  const records::Node root = (*document)->root();
  if (root.kind() != records::Node::Kind::object) return fail("The arguments must be a JSON object.");
  return services::CommandArgs(std::move(*document), root);
}

}  // namespace kerbonix::app
