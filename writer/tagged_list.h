// A singly linked node tagged with the kind of record it carries. The page
// items of a page description (kinds 0 to 3) and the object copier's lists
// (kinds 10 to 12) are chains of these; a list starts with a head node of kind
// -1 that carries no record. Whoever holds the head owns the records.
#pragma once

#include <cstdint>

struct TaggedListNode {
    /* An empty head: kind -1, no record, no next node. */
    TaggedListNode() = default;

    std::int32_t kind = -1;          // what `item` points to; -1 marks the head
    void* item = nullptr;            // the record; owned by the list
    TaggedListNode* next = nullptr;  // the next node, null at the end
};
