#include "api_client/http_client.h"

#include "utils/close_on_exec.h"

#include <curl/curl.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>

namespace zantaro::core::api {
namespace {

size_t appendBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// curl's own sockets are inheritable; the connections it keeps alive would
// go with every program the process starts.
curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address) {
    const int fd = closeOnExecSocket(address->family, address->socktype, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

// One easy handle per worker thread: curl keeps its connections alive inside
// the handle, so repeated requests to the service reuse them.
CURL* threadHandle() {
    thread_local std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    return handle.get();
}

std::string withoutLineBreaks(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c != '\r' && c != '\n' && c != '\0') out.push_back(c);
    }
    return out;
}

}  // namespace

HttpClient& HttpClient::instance() {
    static auto* client = new HttpClient;
    return *client;
}

HttpClient::HttpClient() : pool_(4) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

void HttpClient::setTimeoutsForTesting(std::chrono::milliseconds connect, std::chrono::milliseconds total) {
    connectTimeoutMs_ = static_cast<long>(connect.count());
    totalTimeoutMs_ = static_cast<long>(total.count());
}

HttpResponse HttpClient::perform(const HttpRequest& request) {
    HttpResponse response;
    CURL* curl = threadHandle();
    if (curl == nullptr) {
        response.transportError = "http client unavailable";
        return response;
    }
    curl_easy_reset(curl);

    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
        // Values come from the application (tokens, device information): a
        // line break in one would start a header of its own.
        const std::string safeValue = withoutLineBreaks(value);
        // "Name;" is curl's way to send a header with an empty value.
        std::string line = safeValue.empty() ? name + ";" : name + ": " + safeValue;
        headers = curl_slist_append(headers, line.c_str());
    }
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "POST" || !request.body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Never through a proxy of the system or the environment.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs_.load());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, totalTimeoutMs_.load());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    if (code != CURLE_OK) {
        response.transportError = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
        response.body.clear();
        return response;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

boost::asio::awaitable<HttpResponse> HttpClient::send(HttpRequest request) {
    // Named before the co_await: GCC 12 mishandles capturing temporaries there.
    auto work = [this, request = std::move(request)]() -> boost::asio::awaitable<HttpResponse> {
        co_return perform(request);
    };
    co_return co_await boost::asio::co_spawn(pool_, work, boost::asio::use_awaitable);
}

}  // namespace zantaro::core::api
