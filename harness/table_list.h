// A doubly linked list of pointer-sized values, the container of the modular-table managers.
//
// The list owns its nodes, not what their data point to (the ...WithData frees release that
// too). Lookups go from the head and find the first node holding a value. A null list is
// accepted where noted and then gives 0 / null; every other operation needs a list. Creating a
// list or a node gives null when memory is short; Append and Prepend then add nothing.
#pragma once

struct TableListNode {
    TableListNode* previous;
    TableListNode* next;
    void* data;
};

struct TableList {
    TableListNode* head;
    TableListNode* tail;
    int count;
};

// A new empty list, or null.
TableList* CreateTableList();
// Frees every node and the list record (list may be null); the data are left alone.
void FreeTableList(TableList* list);
// Also frees each non-null data with free() first (list may be null).
void FreeTableListWithData(TableList* list);
// Also deletes each non-null data as a T first (list may be null).
template <class T>
void DeleteTableListWithData(TableList* list) {
    if (!list) return;
    for (TableListNode* node = list->head; node; node = node->next) delete static_cast<T*>(node->data);
    FreeTableList(list);
}

// A new node holding data, linked to nothing; or null.
TableListNode* CreateTableListNode(void* data);
// A new tail (the head too of an empty list) holding data; count + 1. The node, or null.
TableListNode* AppendToTableList(TableList* list, void* data);
// A new head (the tail too of an empty list) holding data; count + 1. The node, or null.
TableListNode* PrependToTableList(TableList* list, void* data);
// The first node from the head holding data, looking at count nodes at most; or null.
TableListNode* FindTableListNode(const TableList* list, const void* data);
// Unlinks and frees the first node holding data: 1, or 0 when no node holds it.
int RemoveFromTableList(TableList* list, const void* data);

int GetTableListCount(const TableList* list);
// The head's data; null for a null or empty list.
void* GetFirstTableListData(const TableList* list);
// The data of the node at the 0-based position; null when position is not in 0 .. count - 1.
void* GetTableListDataAt(const TableList* list, int position);
// The data before / after the first node holding data; null when the list is null, no node
// holds data, or that node is the head / tail.
void* GetPreviousTableListData(const TableList* list, const void* data);
void* GetNextTableListData(const TableList* list, const void* data);
