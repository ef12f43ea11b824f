// The pieces of a list's filter that need no service: the placeholder item
// of an unset filter, the option items made from a reply, and the request
// object made from the chosen filters.
#pragma once

#include "kit/dropdowns/drop_down_item_model.h"

#include "service/models/proxy_models.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace zantaro::lists {

// The five dropdown choices and the typed IP of one list.
struct FilterSelection {
    kit::DropDownItemModel country;
    kit::DropDownItemModel state;
    kit::DropDownItemModel city;
    kit::DropDownItemModel isp;
    kit::DropDownItemModel zip;
    QString ip;

    // Every dropdown at its placeholder, no IP.
    static FilterSelection placeholders();
};

// An unset filter: a fresh id, the filter's name as title, an empty value.
kit::DropDownItemModel filterPlaceholder(const QString& title);
kit::DropDownItemModel countryPlaceholder();
kit::DropDownItemModel statePlaceholder();
kit::DropDownItemModel cityPlaceholder();
kit::DropDownItemModel ispPlaceholder();
kit::DropDownItemModel zipPlaceholder();

// A choice's value when it is text, otherwise the empty text.
QString filterValue(const kit::DropDownItemModel& item);

// One item per text, in order, each with a fresh id and the text as title
// and value; `skipEmpty` leaves empty texts out.
kit::DropDownItemList optionItems(const std::vector<std::string>& texts, bool skipEmpty);

// A request carrying `excludePages` and every filter that holds a non-empty
// text; everything else is absent.
std::shared_ptr<models::ProxyParamRequest> filterRequest(const FilterSelection& selection, int64_t excludePages);

}  // namespace zantaro::lists
