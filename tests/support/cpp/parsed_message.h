// Reads raw message bytes back with GMime, for tests that check what was built
// or what a server received: header names in order, media types, decoded parts.
#pragma once

#include <gmime/gmime.h>

#include <mutex>
#include <string>
#include <vector>

namespace quibel::testing {

// Owns the one GMimeMessage reference it parsed. The pointers its accessors hand out are borrowed
// and live only as long as this object.
class ParsedMessage {
public:
    explicit ParsedMessage(const std::string& bytes) {
        static std::once_flag once;
        // call_once makes the library start once per process, even when tests build messages on
        // several threads.
        std::call_once(once, [] { g_mime_init(); });
        GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
        GMimeParser* parser = g_mime_parser_new_with_stream(stream);
        message_ = g_mime_parser_construct_message(parser, nullptr);
        g_object_unref(parser);
        g_object_unref(stream);
    }
    ~ParsedMessage() {
        // message_ can be null when parsing fails, so the destructor releases it only when set.
        if (message_) g_object_unref(message_);
    }
    ParsedMessage(const ParsedMessage&) = delete;
    ParsedMessage& operator=(const ParsedMessage&) = delete;

    GMimeMessage* message() const { return message_; }
    GMimeObject* root() const { return g_mime_message_get_mime_part(message_); }
    // index starts at 0; GMIME_MULTIPART casts, so the object passed in must be a multipart.
    GMimeObject* part(GMimeObject* multipart, int index) const {
        return g_mime_multipart_get_part(GMIME_MULTIPART(multipart), index);
    }
    int count(GMimeObject* multipart) const { return g_mime_multipart_get_count(GMIME_MULTIPART(multipart)); }

    // Names come in header order, and repeated headers appear once for each occurrence.
    static std::vector<std::string> header_names(GMimeObject* object) {
        std::vector<std::string> names;
        GMimeHeaderList* list = g_mime_object_get_header_list(object);
        for (int i = 0; i < g_mime_header_list_get_count(list); ++i) {
            names.emplace_back(g_mime_header_get_name(g_mime_header_list_get_header_at(list, i)));
        }
        return names;
    }

    // Joins media type and subtype with a slash, for example "multipart" and "mixed" give
    // "multipart/mixed".
    static std::string type_of(GMimeObject* object) {
        GMimeContentType* type = g_mime_object_get_content_type(object);
        return std::string(g_mime_content_type_get_media_type(type)) + "/" +
               g_mime_content_type_get_media_subtype(type);
    }

    static std::string decoded_content(GMimeObject* object) {
        GMimeDataWrapper* wrapper = g_mime_part_get_content(GMIME_PART(object));
        GMimeStream* out = g_mime_stream_mem_new();
        // Writing the content wrapper to a stream yields the content with its transfer encoding
        // undone.
        g_mime_data_wrapper_write_to_stream(wrapper, out);
        GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
        // The bytes are copied into the string before the stream that holds them is released.
        std::string content(reinterpret_cast<const char*>(bytes->data), bytes->len);
        g_object_unref(out);
        return content;
    }

    static std::string filename(GMimeObject* object) {
        const char* name = g_mime_part_get_filename(GMIME_PART(object));
        // Empty when the part names no file.
        return name ? name : "";
    }

private:
    GMimeMessage* message_ = nullptr;
};

}  // namespace quibel::testing
