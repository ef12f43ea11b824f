/*
 * Builds the dropdown items of a list's filters and turns a chosen FilterSelection into a service
 * request. Placeholders and option items each get a fresh UUID id, so two items with the same
 * title stay distinct. A placeholder holds an empty text value, which filterValue() and
 * setIfChosen() treat as unset.
 */
#include "lists/filter_request.h"

#include "shell/base/l10n.h"

#include <QUuid>

namespace zantaro::lists {

namespace {

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// An empty value leaves the field as the request was created, so an unchosen filter is not sent as
// an empty string.
void setIfChosen(std::optional<std::string>& field, const QString& value) {
    if (!value.isEmpty()) field = value.toStdString();
}

}  // namespace

FilterSelection FilterSelection::placeholders() {
    // The trailing {} is the empty IP.
    return {countryPlaceholder(), statePlaceholder(), cityPlaceholder(), ispPlaceholder(), zipPlaceholder(), {}};
}

kit::DropDownItemModel filterPlaceholder(const QString& title) {
    return {newId(), title, QString()};
}

kit::DropDownItemModel countryPlaceholder() {
    return filterPlaceholder(shell::L10n::Global::titleCountry());
}
kit::DropDownItemModel statePlaceholder() {
    return filterPlaceholder(shell::L10n::Global::titleState());
}
kit::DropDownItemModel cityPlaceholder() {
    return filterPlaceholder(shell::L10n::Global::titleCity());
}
kit::DropDownItemModel ispPlaceholder() {
    return filterPlaceholder(shell::L10n::Global::titleISP());
}
kit::DropDownItemModel zipPlaceholder() {
    return filterPlaceholder(shell::L10n::Global::titleZip());
}

QString filterValue(const kit::DropDownItemModel& item) {
    // A value that is not text, such as an invalid QVariant, reads as empty and therefore as
    // unset.
    return item.value.typeId() == QMetaType::QString ? item.value.toString() : QString();
}

kit::DropDownItemList optionItems(const std::vector<std::string>& texts, bool skipEmpty) {
    kit::DropDownItemList items;
    for (const auto& text : texts) {
        if (skipEmpty && text.empty()) continue;
        const QString title = QString::fromStdString(text);
        // The title and value are the same text, so a chosen option's value feeds filterRequest()
        // directly.
        items.append({newId(), title, title});
    }
    return items;
}

std::shared_ptr<models::ProxyParamRequest> filterRequest(const FilterSelection& selection, int64_t excludePages) {
    auto request = std::make_shared<models::ProxyParamRequest>(excludePages);
    // Each filter goes through filterValue() and setIfChosen(), so a dropdown still at its
    // placeholder adds nothing to the request.
    setIfChosen(request->city, filterValue(selection.city));
    setIfChosen(request->countryCode, filterValue(selection.country));
    setIfChosen(request->isp, filterValue(selection.isp));
    setIfChosen(request->state, filterValue(selection.state));
    setIfChosen(request->zipCode, filterValue(selection.zip));
    setIfChosen(request->ip, selection.ip);
    return request;
}

}  // namespace zantaro::lists
