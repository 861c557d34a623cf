#ifndef QN_JSON_H
#define QN_JSON_H

// A JSON document over cJSON whose values are reached by slash-separated
// paths: "a/b" is member "b" of member "a" of the root. Empty segments (from
// a leading, trailing or doubled "/") are ignored; a path without segments
// names nothing. Members are matched by exact name, the first of equal names
// winning. Elements of arrays have no names, so a path never reaches them.
//
// The document owns its tree. Every change goes through cJSON's own linking
// functions, so the tree stays valid for any later cJSON call (appending to an
// array relies on its first element knowing the last one).
//
// Numbers read out as text use the C locale ("%d" or "%f" form).
// One object is used by one thread at a time.

#include <string>
#include <vector>

struct cJSON;

namespace qn {

class json
{
public:
    explicit json(const char* text = nullptr);
    ~json();

    json(const json&) = delete;
    json& operator=(const json&) = delete;

    // Deletes the tree; the document is empty afterwards.
    void clear();

    // Parses the NUL-terminated text (leading white space skipped, anything
    // after the first complete value ignored). False, and an empty document,
    // when it is not JSON.
    bool attach_text(const char* text);
    // As attach_text, for a text that must be one JSON value and nothing
    // more: after the value only white space and NUL bytes may follow, and
    // anything else makes it not JSON.
    bool attach_whole(const std::string& text);

    // An independent copy of `node` (printed and parsed again); false for a
    // null node.
    bool attach_cjson(const cJSON* node);

    // An empty array or object root. Always true.
    bool create_empty(bool array = false);

    bool empty() const { return root_ == nullptr; }
    bool is_array() const { return is_array_; }
    // The root is an object (false for an empty document).
    bool is_object() const;

    // The whole document as text, formatted or compact; empty when empty.
    std::string to_string(bool formatted = false) const;
    static std::string to_string(const cJSON* node, bool formatted);

    // Text of a value: "true", "false", "null", a string's own text, a number
    // as "%d" of its integer view (int_form) or "%f" of its floating value,
    // an object or array as compact JSON.
    static std::string get_value_as_string(const cJSON* node, bool int_form);
    bool get_value_as_string(const char* path, std::string& out, bool int_form) const;

    // Typed reads. False, and `out` unchanged, when there is no node at the
    // path or it has another type.
    bool get_value(const char* path, bool& out) const;
    bool get_value(const char* path, int& out) const;
    bool get_value(const char* path, double& out) const;
    bool get_value(const char* path, std::string& out) const;
    // Any node: `out` receives a new document holding a copy, which the
    // caller deletes. When the copy fails `out` becomes null.
    bool get_value(const char* path, json*& out) const;

    // Elements of the array at the path as texts ("%d" numbers, strings'
    // texts, anything else as formatted JSON). `out` is emptied first.
    bool get_as_array(const char* path, std::vector<std::string>& out) const;

    // Writes a value at the path, creating missing members as objects; the
    // node there is replaced whatever it held. With a null path the value is
    // appended to an array document (an empty document becomes an array
    // first); false for an object document. A json* value is moved: its tree
    // takes the node's place (same position, the path's last name) and the
    // other document is left empty; an empty or null other is refused.
    bool set_value(const char* path, bool value);
    bool set_value(const char* path, int value);
    bool set_value(const char* path, double value);
    bool set_value(const char* path, const std::string& value);
    bool set_value(const char* path, const char* value);
    bool set_value(const char* path, json* value);

    // Deletes the node at the path with its children; its siblings keep
    // their order.
    bool remove(const char* path);

    // Iteration over the root's children: `text` receives the child's value
    // as get_value_as_string(child, false), `*name` (when given) its member
    // name. False at the end. The document must not change meanwhile.
    bool first_child(std::string& text, std::string* name = nullptr);
    bool next_child(std::string& text, std::string* name = nullptr);

private:
    // Path lookup from the root. With `create`, missing members are added as
    // empty objects (an empty document gets an object root). `parent`
    // receives the parent of the node found.
    cJSON* find(const char* path, bool create, cJSON** parent = nullptr);
    cJSON* lookup(const char* path) const;
    // The walk below `node` along `segments`.
    static cJSON* find_child(cJSON* node, const std::vector<std::string>& segments, bool create, cJSON** parent);
    // First node of a sibling chain carrying `name`.
    static cJSON* find_sibling(cJSON* first, const char* name);
    static cJSON* create_element_with_name(const char* name);
    // Empties a node into a null value, keeping its name and its place.
    static void free_node_data(cJSON* node);
    static std::vector<std::string> split_path(const char* path);
    static bool set_name(cJSON* node, const char* name);
    bool report_child(std::string& text, std::string* name) const;

    // Finds or creates the node at `path` and empties it for a new value.
    cJSON* prepare_node(const char* path);
    // The array root an append with a null path goes to, or null.
    cJSON* append_target();

    cJSON* root_ = nullptr;
    cJSON* cursor_ = nullptr;
    bool is_array_ = false;
};

} // namespace qn

#endif
