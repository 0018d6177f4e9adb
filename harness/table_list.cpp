/*
 * Keeps head, tail and count of a doubly linked list in step through every insertion and removal.
 * Searching by value goes through FindTableListNode, on which removal and the neighbour lookups
 * rest, so with duplicates they act on the first match from the head. Null from a data lookup can
 * mean a miss or a stored null.
 */
#include "harness/table_list.h"

#include <cstdlib>
#include <new>

TableList* CreateTableList() { return new (std::nothrow) TableList{nullptr, nullptr, 0}; }

void FreeTableList(TableList* list) {
    if (!list) return;
    for (TableListNode* node = list->head; node;) {
        // next is read before the delete, since node cannot be touched afterwards.
        TableListNode* next = node->next;
        delete node;
        node = next;
    }
    delete list;
}

void FreeTableListWithData(TableList* list) {
    if (!list) return;
    // The data go first, while the nodes that point to them still exist. Each non-null pointer
    // must come from malloc or its kin and be stored only once, or it would be freed twice.
    for (TableListNode* node = list->head; node; node = node->next) std::free(node->data);
    FreeTableList(list);
}

TableListNode* CreateTableListNode(void* data) { return new (std::nothrow) TableListNode{nullptr, nullptr, data}; }

TableListNode* AppendToTableList(TableList* list, void* data) {
    TableListNode* node = CreateTableListNode(data);
    if (!node) return nullptr;
    node->previous = list->tail;
    // An empty list has no tail to link from, so the node becomes the head as well.
    if (list->tail) list->tail->next = node;
    else list->head = node;
    list->tail = node;
    ++list->count;
    return node;
}

TableListNode* PrependToTableList(TableList* list, void* data) {
    TableListNode* node = CreateTableListNode(data);
    if (!node) return nullptr;
    node->next = list->head;
    if (list->head) list->head->previous = node;
    else list->tail = node;
    list->head = node;
    ++list->count;
    return node;
}

TableListNode* FindTableListNode(const TableList* list, const void* data) {
    if (!list) return nullptr;
    TableListNode* node = list->head;
    for (int i = 0; i < list->count && node; ++i, node = node->next)
        if (node->data == data) return node;
    return nullptr;
}

int RemoveFromTableList(TableList* list, const void* data) {
    TableListNode* node = FindTableListNode(list, data);
    if (!node) return 0;
    // A missing neighbour means the node is at that end, so head or tail moves instead; removing
    // the sole node leaves both null.
    if (node->previous) node->previous->next = node->next;
    else list->head = node->next;
    if (node->next) node->next->previous = node->previous;
    else list->tail = node->previous;
    --list->count;
    delete node;
    return 1;
}

int GetTableListCount(const TableList* list) { return list ? list->count : 0; }

void* GetFirstTableListData(const TableList* list) { return list && list->head ? list->head->data : nullptr; }

void* GetTableListDataAt(const TableList* list, int position) {
    if (!list || position < 0 || position >= list->count) return nullptr;
    TableListNode* node = list->head;
    for (int i = 0; i < position && node; ++i) node = node->next;
    return node ? node->data : nullptr;
}

void* GetPreviousTableListData(const TableList* list, const void* data) {
    const TableListNode* node = FindTableListNode(list, data);
    return node && node->previous ? node->previous->data : nullptr;
}

void* GetNextTableListData(const TableList* list, const void* data) {
    const TableListNode* node = FindTableListNode(list, data);
    return node && node->next ? node->next->data : nullptr;
}
