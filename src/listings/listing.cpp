/*
 * Turns a `listings` row into a record and a record into JSON, leaving the column and member
 * mapping to the `kFields` table of `Listing`.
 */
#include "listings/listing.hpp"

#include <nlohmann/json.hpp>

#include "db/column_reader.hpp"
#include "records/encode.hpp"

namespace kerbonix::listings {

Result<Listing> decode_listing_row(const db::Row& row) { return db::read_row<Listing>(row); }

Json listing_to_json_value(const Listing& listing) { return records::to_json_value(listing); }

void write_listing_json(const Listing& listing, std::string& out) { out += records::encode_text(listing); }

}  // namespace kerbonix::listings
