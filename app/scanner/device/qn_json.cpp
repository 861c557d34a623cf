/*
 * Wraps a cJSON tree owned through root_ and reads and writes it by paths of "/"-separated member
 * names. A lookup splits the path with split_path, then find_child walks it member by member. A
 * write uses find with creation, which adds missing members as empty objects; prepare_node then
 * empties the node so set_value can retype it in place, keeping its name and its place among
 * siblings. A null path appends to the root instead, and only when is_array_ is set. cursor_ walks
 * the root's children for first_child and next_child and is reset whenever the node it points at
 * is freed.
 */
#include "qn_json.h"

#include <cjson/cJSON.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

namespace qn {

namespace {

// The low byte holds the cJSON kind. Flags such as cJSON_IsReference and cJSON_StringIsConst sit
// above it and are masked off before comparing.
constexpr int kTypeMask = 0xFF;

int node_type(const cJSON* node)
{
    return node->type & kTypeMask;
}

// "%f" of a value, always with a "." whatever the process's numeric locale.
std::string fixed_text(double v)
{
    // The classic locale gives "." as the decimal separator, and fixed with precision 6 matches
    // "%f": 1.5 becomes "1.500000" even where the locale would write "1,5".
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s.setf(std::ios::fixed, std::ios::floatfield);
    s.precision(6);
    s << v;
    return s.str();
}

// The integer view of a floating value, as cJSON keeps it: truncated, and
// held at the int limits outside them.
int int_view(double v)
{
    // Examples: NaN gives 0, 3e9 gives INT_MAX and -2.7 gives -2.
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}

char* copy_text(const char* text)
{
    const size_t len = std::strlen(text);
    // The buffer is allocated with cJSON_malloc because the node that takes it is later released
    // by cJSON_free or cJSON_Delete.
    char* copy = static_cast<char*>(cJSON_malloc(len + 1));
    if (copy)
        std::memcpy(copy, text, len + 1);
    return copy;
}

std::string take_printed(char* printed)
{
    // A null buffer means printing failed and yields an empty text.
    if (!printed)
        return std::string();
    std::string text(printed);
    cJSON_free(printed);
    return text;
}

} // namespace

json::json(const char* text)
{
    if (text)
        attach_text(text);
}

json::~json()
{
    clear();
}

void json::clear()
{
    if (root_)
        cJSON_Delete(root_);
    root_ = nullptr;
    // Otherwise cursor_ would point into the freed tree.
    cursor_ = nullptr;
}

bool json::attach_text(const char* text)
{
    clear();
    if (!text)
        return false;
    // cJSON_Parse stops after the first value and accepts whatever follows it; attach_whole is the
    // form that refuses trailing data.
    root_ = cJSON_Parse(text);
    if (!root_)
        return false;
    // This flag decides whether set_value with a null path may append to this root.
    is_array_ = node_type(root_) == cJSON_Array;
    return true;
}

bool json::attach_whole(const std::string& text)
{
    clear();
    const char* end = nullptr;
    root_ = cJSON_ParseWithOpts(text.c_str(), &end, false);
    if (!root_)
        return false;
    // end is where the parser stopped, and only spaces, tabs, line breaks and NUL bytes may follow
    // it. "{}\n" is accepted, while "{} x" clears the tree and gives false.
    for (size_t i = static_cast<size_t>(end - text.c_str()); i < text.size(); ++i) {
        const char c = text[i];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\0') {
            clear();
            return false;
        }
    }
    is_array_ = node_type(root_) == cJSON_Array;
    return true;
}

bool json::attach_cjson(const cJSON* node)
{
    clear();
    if (!node)
        return false;
    // This is a deep copy made by printing and parsing again, so the new tree shares no node with
    // the source.
    char* printed = cJSON_PrintUnformatted(node);
    if (!printed)
        return false;
    root_ = cJSON_Parse(printed);
    cJSON_free(printed);
    if (!root_)
        return false;
    is_array_ = node_type(root_) == cJSON_Array;
    return true;
}

bool json::create_empty(bool array)
{
    clear();
    root_ = array ? cJSON_CreateArray() : cJSON_CreateObject();
    is_array_ = array;
    return true;
}

bool json::is_object() const
{
    return root_ && node_type(root_) == cJSON_Object;
}

std::string json::to_string(bool formatted) const
{
    return root_ ? to_string(root_, formatted) : std::string();
}

std::string json::to_string(const cJSON* node, bool formatted)
{
    if (!node)
        return std::string();
    return take_printed(formatted ? cJSON_Print(node) : cJSON_PrintUnformatted(node));
}

std::string json::get_value_as_string(const cJSON* node, bool int_form)
{
    if (!node)
        return std::string();
    switch (node_type(node)) {
    case cJSON_False:
        return "false";
    case cJSON_True:
        return "true";
    case cJSON_NULL:
        return "null";
    case cJSON_String:
    case cJSON_Raw:
        return node->valuestring ? std::string(node->valuestring) : std::string();
    case cJSON_Number:
        // int_form uses valueint, which is truncated and clamped: 2.75 gives "2", and "2.750000"
        // otherwise.
        return int_form ? std::to_string(node->valueint) : fixed_text(node->valuedouble);
    case cJSON_Array:
    case cJSON_Object:
        return to_string(node, false);
    default:
        return std::string();
    }
}

bool json::get_value_as_string(const char* path, std::string& out, bool int_form) const
{
    // The result is false only when the path is missing; a node of any type gives its text.
    const cJSON* node = lookup(path);
    if (!node)
        return false;
    out = get_value_as_string(node, int_form);
    return true;
}

bool json::get_value(const char* path, bool& out) const
{
    // Each typed getter refuses a missing node or one of another kind, and then leaves out
    // untouched.
    const cJSON* node = lookup(path);
    if (!node || (node_type(node) != cJSON_True && node_type(node) != cJSON_False))
        return false;
    out = node_type(node) == cJSON_True;
    return true;
}

bool json::get_value(const char* path, int& out) const
{
    const cJSON* node = lookup(path);
    if (!node || node_type(node) != cJSON_Number)
        return false;
    out = node->valueint;
    return true;
}

bool json::get_value(const char* path, double& out) const
{
    const cJSON* node = lookup(path);
    if (!node || node_type(node) != cJSON_Number)
        return false;
    out = node->valuedouble;
    return true;
}

bool json::get_value(const char* path, std::string& out) const
{
    const cJSON* node = lookup(path);
    if (!node || node_type(node) != cJSON_String)
        return false;
    out = node->valuestring ? node->valuestring : "";
    return true;
}

bool json::get_value(const char* path, json*& out) const
{
    const cJSON* node = lookup(path);
    if (!node)
        return false;
    // The caller owns the new object, an independent copy of the subtree.
    json* copy = new json();
    if (!copy->attach_cjson(node)) {
        delete copy;
        out = nullptr;
        return false;
    }
    out = copy;
    return true;
}

bool json::get_as_array(const char* path, std::vector<std::string>& out) const
{
    // out is emptied even when the path is missing or is not an array.
    out.clear();
    const cJSON* node = lookup(path);
    if (!node || node_type(node) != cJSON_Array)
        return false;
    for (const cJSON* item = node->child; item; item = item->next) {
        switch (node_type(item)) {
        case cJSON_Number:
            // Numbers become integer text (2.5 gives "2"), strings stay as they are, and anything
            // else is printed formatted.
            out.push_back(std::to_string(item->valueint));
            break;
        case cJSON_String:
            out.push_back(item->valuestring ? item->valuestring : "");
            break;
        default:
            out.push_back(to_string(item, true));
            break;
        }
    }
    return true;
}

cJSON* json::append_target()
{
    // Appending works only on an array root, and an empty json flagged as an array gets one here.
    if (!is_array_)
        return nullptr;
    if (!root_)
        root_ = cJSON_CreateArray();
    return root_ && node_type(root_) == cJSON_Array ? root_ : nullptr;
}

cJSON* json::prepare_node(const char* path)
{
    cJSON* node = find(path, true);
    if (node)
        free_node_data(node);
    return node;
}

bool json::set_value(const char* path, bool value)
{
    if (!path) {
        cJSON* array = append_target();
        return array && cJSON_AddItemToArray(array, cJSON_CreateBool(value));
    }
    cJSON* node = prepare_node(path);
    if (!node)
        return false;
    // cJSON_StringIsConst concerns the member name, so it survives the change of kind.
    node->type = (value ? cJSON_True : cJSON_False) | (node->type & cJSON_StringIsConst);
    return true;
}

bool json::set_value(const char* path, int value)
{
    if (!path) {
        cJSON* array = append_target();
        cJSON* item = array ? cJSON_CreateNumber(value) : nullptr;
        if (item)
            item->valueint = value;
        return item && cJSON_AddItemToArray(array, item);
    }
    cJSON* node = prepare_node(path);
    if (!node)
        return false;
    node->type = cJSON_Number | (node->type & cJSON_StringIsConst);
    node->valueint = value;
    // Both views are set, so int and double readers see the same value.
    node->valuedouble = value;
    return true;
}

bool json::set_value(const char* path, double value)
{
    if (!path) {
        cJSON* array = append_target();
        return array && cJSON_AddItemToArray(array, cJSON_CreateNumber(value));
    }
    cJSON* node = prepare_node(path);
    if (!node)
        return false;
    node->type = cJSON_Number | (node->type & cJSON_StringIsConst);
    node->valuedouble = value;
    // The int view follows cJSON's rule, so 1e10 reads back as INT_MAX through get_value(int&).
    node->valueint = int_view(value);
    return true;
}

bool json::set_value(const char* path, const std::string& value)
{
    return set_value(path, value.c_str());
}

bool json::set_value(const char* path, const char* value)
{
    if (!value)
        value = "";
    if (!path) {
        cJSON* array = append_target();
        return array && cJSON_AddItemToArray(array, cJSON_CreateString(value));
    }
    // The copy is made before the node is touched, so a failed allocation leaves the old value in
    // place.
    char* copy = copy_text(value);
    if (!copy)
        return false;
    cJSON* node = prepare_node(path);
    if (!node) {
        cJSON_free(copy);
        return false;
    }
    node->type = cJSON_String | (node->type & cJSON_StringIsConst);
    node->valuestring = copy;
    return true;
}

bool json::set_value(const char* path, json* value)
{
    // Moving the object's own root into itself would cut the tree loose from root_.
    if (value == this)
        return false;
    if (!path) {
        cJSON* array = append_target();
        if (!array)
            return false;
        if (!value || !value->root_)
            return true;
        cJSON* moved = value->root_;
        value->root_ = nullptr;
        value->cursor_ = nullptr;
        return cJSON_AddItemToArray(array, moved);
    }
    if (!value || !value->root_)
        return false;
    const std::vector<std::string> segments = split_path(path);
    if (segments.empty())
        return false;
    cJSON* parent = nullptr;
    // A missing member is created as a placeholder, then replaced whole by the moved tree.
    cJSON* node = find(path, true, &parent);
    if (!node || !parent)
        return false;
    cJSON* moved = value->root_;
    // The moved root takes the last segment as its member name, so the path "a/b" puts it under
    // "a" as "b".
    if (!set_name(moved, segments.back().c_str()))
        return false;
    // cJSON's own replacement keeps every sibling link, including the first
    // child's link to the last one that later appends depend on.
    if (!cJSON_ReplaceItemViaPointer(parent, node, moved))
        return false;
    // value gives up its tree only after the replacement succeeded, and is left empty.
    value->root_ = nullptr;
    value->cursor_ = nullptr;
    return true;
}

bool json::remove(const char* path)
{
    if (!root_)
        return false;
    cJSON* parent = nullptr;
    cJSON* node = find(path, false, &parent);
    if (!node || !parent)
        return false;
    if (cursor_ == node)
        cursor_ = nullptr;
    cJSON_Delete(cJSON_DetachItemViaPointer(parent, node));
    return true;
}

bool json::first_child(std::string& text, std::string* name)
{
    // Iteration covers the root's direct children in document order. A child without a name leaves
    // *name as it was.
    cursor_ = root_ ? root_->child : nullptr;
    return report_child(text, name);
}

bool json::next_child(std::string& text, std::string* name)
{
    // Past the last child the cursor stays null, so further calls keep returning false.
    if (cursor_)
        cursor_ = cursor_->next;
    return report_child(text, name);
}

bool json::report_child(std::string& text, std::string* name) const
{
    text.clear();
    if (!cursor_)
        return false;
    // Values are given as compact text, with numbers in "%f" form.
    text = get_value_as_string(cursor_, false);
    if (name && cursor_->string)
        *name = cursor_->string;
    return true;
}

std::vector<std::string> json::split_path(const char* path)
{
    std::vector<std::string> segments;
    if (!path)
        return segments;
    const char* p = path;
    while (*p) {
        const char* slash = std::strchr(p, '/');
        const size_t len = slash ? static_cast<size_t>(slash - p) : std::strlen(p);
        // Empty segments are dropped: "/a//b/" gives "a" and "b", while "" or "/" gives none,
        // which every caller treats as no path.
        if (len)
            segments.emplace_back(p, len);
        if (!slash)
            break;
        p = slash + 1;
    }
    return segments;
}

cJSON* json::find(const char* path, bool create, cJSON** parent)
{
    std::vector<std::string> segments = split_path(path);
    if (segments.empty())
        return nullptr;
    // Only a write creates a root, and it is always an object, which also clears is_array_.
    if (!root_) {
        if (!create)
            return nullptr;
        root_ = cJSON_CreateObject();
        is_array_ = false;
        if (!root_)
            return nullptr;
    }
    return find_child(root_, segments, create, parent);
}

cJSON* json::lookup(const char* path) const
{
    std::vector<std::string> segments = split_path(path);
    if (segments.empty() || !root_)
        return nullptr;
    return find_child(root_, segments, false, nullptr);
}

cJSON* json::find_child(cJSON* node, const std::vector<std::string>& segments, bool create, cJSON** parent)
{
    cJSON* current = node;
    cJSON* above = nullptr;
    for (const std::string& segment : segments) {
        const int type = node_type(current);
        // Arrays are searched by member name too, so an array item matches only when it carries a
        // name, as the items made below do.
        cJSON* child = (type == cJSON_Object || type == cJSON_Array)
                           ? find_sibling(current->child, segment.c_str())
                           : nullptr;
        if (!child) {
            if (!create)
                return nullptr;
            // A value met on the way becomes an object, so the member written
            // below it is really part of the document.
            if (type != cJSON_Object && type != cJSON_Array) {
                free_node_data(current);
                current->type = cJSON_Object | (current->type & cJSON_StringIsConst);
            }
            child = create_element_with_name(segment.c_str());
            // cJSON_AddItemToArray appends a child to any container, and the name set by
            // create_element_with_name makes the child an object member.
            if (!child || !cJSON_AddItemToArray(current, child)) {
                cJSON_Delete(child);
                return nullptr;
            }
        }
        above = current;
        current = child;
    }
    if (parent)
        *parent = above;
    return current;
}

cJSON* json::find_sibling(cJSON* first, const char* name)
{
    if (!name)
        return nullptr;
    // The match is exact and case-sensitive; with duplicate names the first one wins.
    for (cJSON* node = first; node; node = node->next) {
        if (node->string && std::strcmp(node->string, name) == 0)
            return node;
    }
    return nullptr;
}

cJSON* json::create_element_with_name(const char* name)
{
    cJSON* node = cJSON_CreateObject();
    if (node && !set_name(node, name)) {
        cJSON_Delete(node);
        return nullptr;
    }
    return node;
}

bool json::set_name(cJSON* node, const char* name)
{
    char* copy = copy_text(name ? name : "");
    if (!copy)
        return false;
    // A constant name is not owned by the node and must not be freed. Once replaced, the name is
    // owned by the node, so the flag is cleared.
    if (node->string && !(node->type & cJSON_StringIsConst))
        cJSON_free(node->string);
    node->string = copy;
    node->type &= ~cJSON_StringIsConst;
    return true;
}

void json::free_node_data(cJSON* node)
{
    if (!node)
        return;
    // A reference node does not own its child or its string, so these are only dropped, not freed.
    if (!(node->type & cJSON_IsReference)) {
        if (node->child)
            cJSON_Delete(node->child);
        if (node->valuestring)
            cJSON_free(node->valuestring);
    }
    node->child = nullptr;
    node->valuestring = nullptr;
    node->valueint = 0;
    node->valuedouble = 0;
    // The node stays in its parent with its name and flags, now holding null, until the caller
    // gives it a new kind.
    node->type = cJSON_NULL | (node->type & cJSON_StringIsConst);
}

} // namespace qn
