/*
 * Answers the quibel: scheme of a WebKit context from the asset table without blocking the ui
 * thread. on_request takes a reference on the request and bundles it with its URI and the table
 * and policy into a PendingRequest. It then spawns a runtime task: serve runs on a worker, and the
 * result is posted to the main loop. There answer builds WebKit's response and the reference and
 * bundle are released. When no task can be spawned, the same answer runs at once with an error.
 */
#include "platform/shell/scheme.h"

#include <libsoup/soup.h>

#include "platform/runtime/runtime.h"
#include "platform/shell/main_loop.h"

namespace quibel::shell {

namespace {

// Borrowed pointers only; the caller keeps the table and policy alive.
struct AssetServer {
    const AssetTable* table;
    const std::string* policy;
};

// Holds its own reference on the request; whoever answers it releases that and deletes this.
struct PendingRequest {
    WebKitURISchemeRequest* request;
    std::string address;
    AssetServer* server;
};

void answer(WebKitURISchemeRequest* request, Result<AssetResponse> served) {
    // Every failure is answered as not found, with the error's text, whatever its cause.
    if (!served) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().text.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    AssetResponse& asset = *served;
    // Taken before the move below, which leaves asset.body empty.
    auto size = static_cast<gint64>(asset.body.size());
    // The body is moved to the heap, and GBytes uses that buffer directly, deleting the string
    // when the last reference goes; the body is not copied again.
    auto* body = new std::string(std::move(asset.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer text) { delete static_cast<std::string*>(text); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The stream holds the bytes and the response holds the stream, so our references are dropped.
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
    // Lets the page's origin read these responses across origins; a policy header is added only
    // when the asset has one.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kPageOrigin).c_str());
    if (!asset.policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", asset.policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// Runs as a task of the runtime: the ui thread only hands the finished bytes to WebKit.
void serve_on_worker(PendingRequest* pending) {
    auto served = serve(*pending->server->table, *pending->server->policy, pending->address);
    // The result is moved into the closure, and mutable lets it be moved out again into answer.
    post_to_main([pending, served = std::move(served)]() mutable {
        answer(pending->request, std::move(served));
        // Balances the reference taken in on_request, after the request is finished.
        g_object_unref(pending->request);
        delete pending;
    });
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* server = static_cast<AssetServer*>(data);
    auto* pending = new PendingRequest{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                       webkit_uri_scheme_request_get_uri(request), server};
    // On a successful spawn the task owns pending from then on; nothing here may touch it.
    if (runtime::TaskRuntime::global().spawn([pending] { serve_on_worker(pending); })) return;
    // No worker could be started: the request is answered here, on the ui thread.
    answer(pending->request, ErrorText("The page could not be served: no worker thread could be started"));
    g_object_unref(pending->request);
    delete pending;
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AssetTable* table, const std::string* policy) {
    // Each request is decompressed as a task on the runtime's workers, off the ui thread.
    auto* server = new AssetServer{table, policy};
    // No destroy notify is given, so the AssetServer stays for the context's life.
    webkit_web_context_register_uri_scheme(context, "quibel", on_request, server, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure and CORS-enabled, so WebKit treats quibel: like a secure origin and allows
    // cross-origin requests to it.
    webkit_security_manager_register_uri_scheme_as_secure(security, "quibel");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quibel");
}

}  // namespace quibel::shell
