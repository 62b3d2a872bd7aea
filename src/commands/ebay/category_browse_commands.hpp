#pragma once
// The eBay commands of the listing editor's category, shipping and aspect
// pickers: search_ebay_categories, list_ebay_category_children,
// get_ebay_shipping_services, get_ebay_shipping_packages and
// get_ebay_catalog_aspect_refinements.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_ebay_category_browse_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
