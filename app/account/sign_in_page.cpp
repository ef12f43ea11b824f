#include "account/sign_in_page.h"

#include "app_folders.h"
#include "instance_lock.h"
#include "private_file.h"

#include <QRandomGenerator>
#include <QString>

#include <array>
#include <system_error>

namespace zantaro::account {

std::filesystem::path SignInPage::defaultFolder() {
    return platform::runtimeFolder() / "zantaro-sign-in";
}

std::unique_ptr<SignInPage> SignInPage::write(const QUrl& address, const std::filesystem::path& folder) {
    // A folder left wider by someone is narrowed before anything goes in.
    if (!platform::ensurePrivateFolder(folder)) return nullptr;
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray name =
        "sign-in-" + QByteArray(reinterpret_cast<const char*>(words.data()), sizeof words).toHex() + ".html";
    const std::filesystem::path path = folder / name.toStdString();
    const QByteArray text = html(address);
    if (!platform::writePrivateFile(path, std::string_view(text.constData(), static_cast<size_t>(text.size())))) {
        return nullptr;
    }
    return std::unique_ptr<SignInPage>(new SignInPage(path));
}

SignInPage::~SignInPage() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

QUrl SignInPage::url() const {
    return QUrl::fromLocalFile(QString::fromStdString(path_.string()));
}

QByteArray SignInPage::html(const QUrl& address) {
    // The script forwards at once and leaves no entry in the browser's
    // history; the refresh does where scripts are off; the link is for a
    // browser that does neither.
    const QByteArray link = address.toString(QUrl::FullyEncoded).toHtmlEscaped().toUtf8();
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
           "<meta name=\"referrer\" content=\"no-referrer\">"
           "<meta http-equiv=\"refresh\" content=\"0;url=" +
           link +
           "\"><title>Zantaro: sign in with Google</title></head>\n"
           "<body><p>Zantaro is taking you to Google to sign in. If nothing happens, "
           "<a id=\"address\" href=\"" +
           link +
           "\">continue to Google</a>.</p>\n"
           "<script>location.replace(document.getElementById(\"address\").href);</script>\n"
           "</body></html>\n";
}

}  // namespace zantaro::account
