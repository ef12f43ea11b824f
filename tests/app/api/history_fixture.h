// What the history models' tests share: a log file in a temporary folder, a
// fixed time zone (UTC), and a model that has finished reading it.
#pragma once

#include "api/api_history_view_model.h"

#include "app/support/qt_wait.h"

#include "support/process_environment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace zantaro::api::testing {

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::setEnvironment("TZ", "UTC");
        ::tzset();
        path = folder.filePath(QStringLiteral("zantaro_history.log"));
    }

    void writeLog(const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // A model that has read the log.
    std::unique_ptr<ApiHistoryViewModel> open() {
        auto model = std::make_unique<ApiHistoryViewModel>(path, nullptr);
        EXPECT_TRUE(test::waitUntil([&] { return !model->isLoading(); }));
        return model;
    }

    // The value of `key` in every shown row, in order.
    static QStringList column(const kit::GTableViewBaseModel& model, const char* key) {
        QStringList values;
        for (int i = 0; i < model.rowCount(); ++i) values << model.item(i).toMap().value(QString::fromLatin1(key)).toString();
        return values;
    }

    QTemporaryDir folder;
    QString path;
};

}  // namespace zantaro::api::testing
