/*
 * Decodes the service's JSON objects into records by exact member name through readField, and
 * flattens a connect reply's proxy and server into one ProxyConnectionServer. ProxyConnect decodes
 * its nested members through the record overload of readField, so a non-object proxy or server
 * fails the whole reply.
 */
#include "api_client/service_records.h"

namespace zantaro::core::api {

ProxyProxy ProxyProxy::decode(const Json& o) {
    ProxyProxy p;
    readField(o, "countryCode", p.CountryCode);
    readField(o, "countryName", p.CountryName);
    readField(o, "state", p.State);
    readField(o, "city", p.City);
    readField(o, "zipCode", p.ZipCode);
    // The member "id" fills ProxyId, while "_id" fills Id.
    readField(o, "id", p.ProxyId);
    readField(o, "ip", p.Ip);
    readField(o, "isp", p.Isp);
    readField(o, "_id", p.Id);
    return p;
}

ProxyServer ProxyServer::decode(const Json& o) {
    ProxyServer s;
    readField(o, "region", s.Region);
    readField(o, "ip", s.Ip);
    readField(o, "username", s.Username);
    readField(o, "password", s.Password);
    // Ports must be JSON integers; a port sent as the string "8080" throws DecodeError.
    readField(o, "httpPort", s.HttpPort);
    readField(o, "socksPort", s.SocksPort);
    readField(o, "proxyId", s.ProxyId);
    readField(o, "id", s.Id);
    readField(o, "isOnline", s.IsOnline);
    return s;
}

ProxyConnect ProxyConnect::decode(const Json& o) {
    ProxyConnect c;
    readField(o, "proxy", c.proxy);
    readField(o, "server", c.server);
    return c;
}

ProxyConnectionServer ProxyConnectionServer::from(const ProxyConnect& c) {
    ProxyConnectionServer s;
    s.Region = c.server.Region;
    s.Ip = c.server.Ip;
    s.Username = c.server.Username;
    s.Password = c.server.Password;
    s.HttpPort = c.server.HttpPort;
    s.SocksPort = c.server.SocksPort;
    s.IsOnline = c.server.IsOnline;
    // A proxy without its own id falls back to the "_id" value, so ProxyId is empty only when both
    // are empty.
    s.ProxyId = c.proxy.ProxyId.empty() ? c.proxy.Id : c.proxy.ProxyId;
    s.Id = c.proxy.Id;
    // The proxy's ip becomes PublicIp, while Ip stays the upstream server's address.
    s.PublicIp = c.proxy.Ip;
    s.City = c.proxy.City;
    s.CountryCode = c.proxy.CountryCode;
    return s;
}

ProxyItem ProxyItem::decode(const Json& o) {
    ProxyItem i;
    readField(o, "id", i.Id);
    readField(o, "isp", i.ISP);
    readField(o, "ip", i.Ip);
    readField(o, "zipCode", i.ZipCode);
    readField(o, "city", i.City);
    readField(o, "state", i.State);
    readField(o, "countryName", i.CountryName);
    readField(o, "countryCode", i.CountryCode);
    return i;
}

AppConfig AppConfig::decode(const Json& o) {
    AppConfig c;
    readField(o, "defaultProtocol", c.DefaultProtocol);
    readField(o, "quicPort", c.QuicPort);
    readField(o, "numPort", c.NUmPort);
    // EnableAutoRouting is read as an integer, so a JSON true here throws DecodeError, whereas
    // DisableSocks5 must be a boolean.
    readField(o, "enableAutoRouting", c.EnableAutoRouting);
    readField(o, "disable_sw_socks5", c.DisableSocks5);
    return c;
}

}  // namespace zantaro::core::api
