// The Help tab's model: asks the service for its FAQ entries once, when it is
// made, and hands them to the grid as cards. A failed load leaves the grid
// empty; the loading flag goes off on every outcome.
#pragma once

#include "service/models/app_info_models.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>

#include <vector>

namespace zantaro::account {

class HelpViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // One map per entry: name, description, icon (a web address to load, or
    // empty), hasIcon (the entry names an icon) and link (a web address to
    // open, or empty).
    Q_PROPERTY(QVariantList listFAQ READ listFAQ NOTIFY listFAQChanged)

public:
    static constexpr double ColumnMinimumWidth = 255;
    static constexpr double ColumnSpacing = 30;

    explicit HelpViewModel(QObject* parent = nullptr);

    const std::vector<models::FAQModel>& entries() const { return entries_; }
    QVariantList listFAQ() const;

    // As many columns of at least 255 points, 30 apart, as `width` holds;
    // never fewer than one.
    Q_INVOKABLE static int columnCount(double width);
    // "Learn more": opens the entry's page in the browser when it is a web
    // address (without a browser the window offers it to copy); anything
    // else opens nothing. True when a browser took it.
    Q_INVOKABLE bool learnMore(int index) const;

    // The card of one entry, with the screen's stand-ins for missing fields.
    static QVariantMap card(const models::FAQModel& entry);

signals:
    void listFAQChanged();

private:
    void loadFAQ();

    std::vector<models::FAQModel> entries_;
};

}  // namespace zantaro::account
