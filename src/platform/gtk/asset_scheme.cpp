/*
 * Registers the application's URI scheme on a WebKit context and answers each of its requests from
 * a stored serving function. register_asset_scheme moves that function to the heap and gives it to
 * the context. on_scheme_request runs serve under guarded, and if serve throws it finishes the
 * request with an error instead. serve strips the scheme and authority from the URI, asks the
 * function for the asset and sends back the body with status 200 and the asset's content type.
 */
#include "platform/gtk/asset_scheme.hpp"

#include <libsoup/soup.h>

#include "platform/gtk/callback_guard.hpp"
#include "platform/gtk/gobject.hpp"

namespace corvella::platform::gtk {
namespace {

using Server = std::function<ServedAsset(std::string_view path)>;

void serve(const Server& server, WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A null URI is treated as an empty path.
  std::string_view path = uri ? uri : "";
  // The resolver wants the path with its query and fragment: everything
  // after the authority.
  if (auto scheme_end = path.find("://"); scheme_end != std::string_view::npos) {
    auto after = path.substr(scheme_end + 3);
    auto slash = after.find_first_of("/?#");
    path = slash == std::string_view::npos ? std::string_view() : after.substr(slash);
  }
  // With no function set, an empty ServedAsset is sent.
  ServedAsset asset = server ? server(path) : ServedAsset{};
  // g_bytes_new copies the body, so the asset may go out of scope once this function returns.
  auto* bytes = g_bytes_new(asset.body.data(), asset.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  // Every answered request gets 200, even when the body is empty.
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
  // Without headers of its own a scheme response shows the page none.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops this function's own references once the request is finished with the response.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  // Stays false when serve threw, because guarded catches the exception and reports it.
  bool answered = false;
  guarded("asset scheme request", [&] {
    serve(*static_cast<const Server*>(data), request);
    answered = true;
  });
  // Every request is finished, either with a response or with this error.
  if (!answered) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the asset could not be served");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, Server serve_asset) {
  // The context owns the server from here.
  webkit_web_context_register_uri_scheme(context, kScheme, &on_scheme_request, new Server(std::move(serve_asset)),
                                         &delete_boxed<Server>);
  auto* security = webkit_web_context_get_security_manager(context);
  // The scheme is registered as both secure and CORS-enabled, so pages loaded from it are treated
  // as a secure origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace corvella::platform::gtk
