// The page the browser opener is handed in place of the sign-in address.
// The address carries the sign-in's state and PKCE challenge, and a
// program's arguments stand in /proc/<pid>/cmdline for every account of the
// machine to read, the opener's and the browser's it starts alike; so the
// address goes into a file only the user may read (mode 0600, in a folder
// of mode 0700 in the user's runtime folder), and the opener gets that
// file's path, which tells nothing. The page forwards the browser to the
// address at once, and offers it as a link where the browser forwards no
// page by itself. It is removed when the sign-in ends.
#pragma once

#include <QUrl>

#include <filesystem>
#include <memory>

namespace zantaro::account {

class SignInPage {
public:
    // Where the pages go: "zantaro-sign-in" in the runtime folder.
    static std::filesystem::path defaultFolder();

    // Writes a page that forwards to `address` into `folder` (created, or
    // narrowed, to mode 0700); nothing when it could not be written.
    static std::unique_ptr<SignInPage> write(const QUrl& address,
                                             const std::filesystem::path& folder = defaultFolder());

    // Removes the page.
    ~SignInPage();
    SignInPage(const SignInPage&) = delete;
    SignInPage& operator=(const SignInPage&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The page as the opener gets it: a file: URL.
    QUrl url() const;

    // The page's text for `address`, which the page names once, as a link.
    static QByteArray html(const QUrl& address);

private:
    explicit SignInPage(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;
};

}  // namespace zantaro::account
