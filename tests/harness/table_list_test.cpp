/*
 * Exercises the doubly linked table list: its order, lookups and removals, and the ways of freeing
 * it. Two helpers walk the nodes from either end and return the data in head-to-tail order, so
 * comparing them shows whether the next and previous links agree. Data pointers are compared by
 * address, and a separate test counts live objects to see that the list's data is released.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "harness/table_list.h"

namespace {

std::vector<void*> Forward(const TableList* list) {
    std::vector<void*> v;
    for (TableListNode* n = list->head; n; n = n->next) v.push_back(n->data);
    return v;
}

// Inserting at the front turns the tail-to-head walk round, so the result can be compared directly
// with Forward.
std::vector<void*> Backward(const TableList* list) {
    std::vector<void*> v;
    for (TableListNode* n = list->tail; n; n = n->previous) v.insert(v.begin(), n->data);
    return v;
}

TEST(TableList, LinksStayConsistentThroughAppendsPrependsAndRemovals) {
    // The list is given addresses of locals, so neither removal nor FreeTableList may release the
    // data. The variable absent is never added and serves for the failed lookups.
    int a = 1, b = 2, c = 3, d = 4, absent = 5;
    TableList* list = CreateTableList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(GetFirstTableListData(list), nullptr);
    AppendToTableList(list, &b);
    AppendToTableList(list, &c);
    EXPECT_NE(PrependToTableList(list, &a), nullptr);
    AppendToTableList(list, &d);
    EXPECT_EQ(Forward(list), (std::vector<void*>{&a, &b, &c, &d}));
    EXPECT_EQ(Backward(list), Forward(list));
    EXPECT_EQ(GetTableListCount(list), 4);

    EXPECT_EQ(GetFirstTableListData(list), &a);
    EXPECT_EQ(GetTableListDataAt(list, 2), &c);
    EXPECT_EQ(GetTableListDataAt(list, 4), nullptr);
    EXPECT_EQ(GetTableListDataAt(list, -1), nullptr);
    EXPECT_EQ(GetNextTableListData(list, &b), &c);
    EXPECT_EQ(GetPreviousTableListData(list, &b), &a);
    EXPECT_EQ(GetNextTableListData(list, &d), nullptr);  // the tail
    EXPECT_EQ(GetNextTableListData(list, &absent), nullptr);
    EXPECT_EQ(GetPreviousTableListData(list, &a), nullptr);  // the head
    EXPECT_EQ(GetNextTableListData(nullptr, &a), nullptr);
    EXPECT_EQ(FindTableListNode(list, &c)->data, &c);

    // Removing the head, a middle node and the tail mends the links each time.
    for (void* gone : {static_cast<void*>(&a), static_cast<void*>(&c), static_cast<void*>(&d)}) {
        // The result is 1 when the data was found and 0 when not. The list shrinks from a, b, c, d
        // to b alone, so each pass removes a node in a different position.
        EXPECT_EQ(RemoveFromTableList(list, gone), 1);
        EXPECT_EQ(Backward(list), Forward(list));
    }
    EXPECT_EQ(Forward(list), (std::vector<void*>{&b}));
    EXPECT_EQ(RemoveFromTableList(list, &absent), 0);
    EXPECT_EQ(RemoveFromTableList(list, &b), 1);
    // Removing the last node has to clear both ends, or a later append would link to a freed node.
    EXPECT_EQ(list->head, nullptr);
    EXPECT_EQ(list->tail, nullptr);
    EXPECT_EQ(GetTableListCount(list), 0);
    FreeTableList(list);
    FreeTableList(nullptr);
}

struct Counted {
    // The count is shared by all instances and returns to 0 only if each one built is destroyed
    // once.
    static int alive;
    Counted() { ++alive; }
    ~Counted() { --alive; }
};
int Counted::alive = 0;

TEST(TableList, FreesWithDataReleaseWhatTheNodesHold) {
    TableList* list = CreateTableList();
    AppendToTableList(list, new Counted);
    // A node may hold null data; the typed free has to pass over it and still reach the object
    // behind it.
    AppendToTableList(list, nullptr);
    AppendToTableList(list, new Counted);
    EXPECT_EQ(Counted::alive, 2);
    DeleteTableListWithData<Counted>(list);
    EXPECT_EQ(Counted::alive, 0);

    list = CreateTableList();
    // This data comes from malloc, so it goes to the free that matches it and not to the typed
    // delete used above.
    AppendToTableList(list, std::malloc(16));
    AppendToTableList(list, nullptr);
    FreeTableListWithData(list);  // leak and double-free checkers watch this
    FreeTableListWithData(nullptr);
    DeleteTableListWithData<Counted>(nullptr);
}

}  // namespace
