#include "records/json_document.hpp"

#include "records/json_reader.hpp"

namespace kerbonix::records {

JsonDocument::JsonDocument() : doc_(std::make_unique<detail::TextDoc>()) {}

JsonDocument::~JsonDocument() = default;

Result<std::shared_ptr<const JsonDocument>> JsonDocument::read(std::string_view text) {
  std::shared_ptr<JsonDocument> document(new JsonDocument());
  TRY_VOID(detail::read_json_text(text, *document->doc_));
  // The text is the caller's; nothing refers to it once it is read.
  document->doc_->text = {};
  document->text_bytes_ = text.size();
  document->doc_->as_value = true;
  return std::shared_ptr<const JsonDocument>(std::move(document));
}

std::size_t JsonDocument::text_bytes() const { return text_bytes_; }

Node JsonDocument::root() const { return Node(doc_.get(), &doc_->root); }

}  // namespace kerbonix::records
