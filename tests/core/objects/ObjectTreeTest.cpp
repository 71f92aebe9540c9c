/*
 * Tests who deletes a ZObject and what others can still see of it afterwards. Parents own their
 * children and delete them, a ZPointer turns null when its object goes, and a tracking record can
 * outlive the object it describes. deleteLater() posts the deletion, so those tests run the
 * dispatcher or a loop before they look at the result. Logged writes its name on destruction,
 * which turns the order of deletion into a list that can be compared.
 */
#include "LoopGuard.h"
#include "Probe.h"

#include <zu/core/ZEventDispatcher.h>
#include <zu/core/ZPointer.h>
#include <zu/core/ZTrackingRecord.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records its name in a shared log when it is destroyed.
class Logged : public ZObject
{
public:
    Logged(std::vector<std::string> &log, std::string name, ZObject *parent = nullptr)
        : ZObject(parent), m_log(log), m_name(std::move(name))
    {}
    // Runs before the ZObject destructor, which deletes the children, so a parent's name comes
    // before theirs. The log is held by reference and must outlive the object.
    ~Logged() override { m_log.push_back(m_name); }

private:
    std::vector<std::string> &m_log;
    std::string m_name;
};

void drainPostedEvents()
{
    // Stops as soon as the queue is empty. The limit of ten rounds keeps events that post new ones
    // from hanging the test.
    for (int i = 0; i < 10 && ZEventDispatcher::instance()->pendingEventCount() > 0; ++i)
        ZEventDispatcher::instance()->processEvents(0);
}

} // namespace

TEST(ObjectTree, ParentDeletesChildrenInCreationOrder)
{
    std::vector<std::string> log;
    auto *root = new Logged(log, "root");
    new Logged(log, "a", root);
    auto *b = new Logged(log, "b", root);
    new Logged(log, "b1", b);
    new Logged(log, "c", root);
    ASSERT_EQ(root->children().size(), 3u);
    // Deletion goes depth first: b takes b1 with it before c is reached, though all of them hang
    // below root.
    delete root;
    EXPECT_EQ(log, (std::vector<std::string>{"root", "a", "b", "b1", "c"}));
}

TEST(ObjectTree, DeletingAChildRemovesItFromItsParent)
{
    ZObject parent;
    auto *first = new ZObject(&parent);
    auto *second = new ZObject(&parent);
    // If the parent kept the pointer, its own destructor would delete this child a second time.
    delete first;
    EXPECT_EQ(parent.children(), std::vector<ZObject *>{second});
}

TEST(ObjectTree, SetParentMovesTheObjectAndRefusesCycles)
{
    std::vector<std::string> log;
    Logged oldParent(log, "old");
    auto *newParent = new Logged(log, "new");
    auto *child = new Logged(log, "child", &oldParent);
    // The new parent takes over ownership, so oldParent, which lives on the stack, no longer
    // deletes the child when the test ends.
    child->setParent(newParent);
    EXPECT_TRUE(oldParent.children().empty());
    EXPECT_EQ(child->parent(), newParent);

    // newParent already owns child, so the call is refused and newParent stays without a parent.
    // Deleting it below still destroys each of the two once.
    newParent->setParent(child); // would make the two own each other
    EXPECT_EQ(newParent->parent(), nullptr);

    delete newParent;
    EXPECT_EQ(log, (std::vector<std::string>{"new", "child"}));
}

TEST(GuardedPointer, ReadsNullAfterEveryWayOfDeletion)
{
    // Deleted by its parent.
    auto *parent = new ZObject;
    ZPointer<ZObject> byParent(new ZObject(parent));
    ASSERT_TRUE(byParent);
    delete parent;
    EXPECT_TRUE(byParent.isNull());

    // Deleted directly.
    auto *direct = new ZObject;
    ZPointer<ZObject> byDelete(direct);
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is under test
    ZPointer<ZObject> copy = byDelete;
    delete direct;
    EXPECT_TRUE(byDelete.isNull());
    EXPECT_TRUE(copy.isNull());

    // Deleted from the event loop.
    auto *later = new ZObject;
    ZPointer<ZObject> byDeleteLater(later);
    later->deleteLater();
    EXPECT_EQ(byDeleteLater.data(), later); // not before control gets back to the loop
    drainPostedEvents();
    EXPECT_TRUE(byDeleteLater.isNull());
}

TEST(GuardedPointer, ReadsNullInsideDestroyedHandlersOfChildren)
{
    // A child's destroyed handler runs after its parent is marked gone.
    auto *parent = new ZObject;
    auto *child = new ZObject(parent);
    ZPointer<ZObject> guard(parent);
    // Starts as true, so the test also fails if the handler never runs.
    bool parentSeenAlive = true;
    ZObject::connect(child, &ZObject::destroyed, [&] { parentSeenAlive = !guard.isNull(); });
    delete parent;
    EXPECT_FALSE(parentSeenAlive);
}

TEST(TrackingRecord, AHoldOutlivesTheObject)
{
    auto *object = new ZObject;
    // Each getAndRef() adds a hold. The count goes from the object's 1 to 2, then to 3 with the
    // second call and back to 2 with the deref.
    ZTrackingRecord *record = ZTrackingRecord::getAndRef(object);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->holdCount(), 2); // the object's and ours
    EXPECT_EQ(ZTrackingRecord::getAndRef(object), record);
    EXPECT_TRUE(record->deref());
    EXPECT_TRUE(record->isObjectAlive());

    // Gives up the object's own hold, leaving 1. The record stays readable through ours until the
    // last deref, after which it must not be touched.
    delete object;
    EXPECT_FALSE(record->isObjectAlive());
    EXPECT_EQ(record->holdCount(), 1);
    EXPECT_FALSE(record->deref()); // the last hold frees it
}

TEST(DeleteLater, SeveralCallsDeleteOnce)
{
    std::vector<std::string> log;
    auto *object = new Logged(log, "once");
    // Three requests before the loop runs must end in one deletion. A second one would destroy an
    // object that is already gone.
    object->deleteLater();
    object->deleteLater();
    object->deleteLater();
    drainPostedEvents();
    EXPECT_EQ(log, std::vector<std::string>{"once"});
}

TEST(DeleteLater, AnObjectDeletedMeanwhileIsNotDeletedAgain)
{
    std::vector<std::string> log;
    auto *parent = new Logged(log, "parent");
    auto *child = new Logged(log, "child", parent);
    child->deleteLater();
    // The child's deletion is still pending here, and it must be dropped with the child instead of
    // acting on a dangling pointer.
    delete parent; // takes the child with it before the loop runs
    drainPostedEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"parent", "child"}));
    EXPECT_EQ(ZEventDispatcher::instance()->pendingEventCount(), 0u);
}

TEST(DeleteLater, DeletesFromARunningLoop)
{
    ZEventLoop loop;
    auto *object = new ZObject;
    // The deletion itself ends the loop. If it never came, execBounded() would return -1 instead
    // of 0.
    ZObject::connect(object, &ZObject::destroyed, [&loop] { loop.quit(); });
    object->deleteLater();
    EXPECT_EQ(execBounded(loop), 0);
}
