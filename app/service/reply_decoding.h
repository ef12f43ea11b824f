// Chains a model decoder behind the request pipeline:
//
//     manager.request(APIService::getUserInfo()).map(decodeWith(models::decodeAuthUser))
//
// Decoders that read status and body, and those that read the body alone,
// both fit; their errors become ServiceErrors.
#pragma once

#include "service/service_reply.h"
#include "service/single.h"

#include "service/models/reply_decoders.h"

#include <string_view>
#include <type_traits>

namespace zantaro::service {

template <class Decoder>
auto decodeWith(Decoder decoder) {
    return [decoder](const Reply& reply) {
        auto decoded = [&] {
            if constexpr (std::is_invocable_v<Decoder, int64_t, std::string_view>) {
                return decoder(static_cast<int64_t>(reply.status), reply.bodyView());
            } else {
                return decoder(reply.bodyView());
            }
        }();
        using Value = std::decay_t<decltype(*decoded)>;
        if (!decoded) return Outcome<Value>(failure(ServiceError(decoded.error())));
        return Outcome<Value>(std::move(*decoded));
    };
}

}  // namespace zantaro::service
