// The asynchronous request queue: ids, drain order, posted events with their
// maps and buffers, progress records and frame hooks.
#include "FilesFixture.h"
#include "Function/Function_Data_Structures.h"
#include "Networking/Http_Queue.h"

namespace {

struct AsyncTest : FilesFixture
{
    void SetUp() override
    {
        FilesFixture::SetUp();
        DS_Reset();
        Http_Reset();
        order.clear();
    }
    void TearDown() override
    {
        Http_Reset();
        DS_Reset();
        FilesFixture::TearDown();
    }
    static std::vector<int> order;
};
std::vector<int> AsyncTest::order;

// Notes the record's id; delivers no event (kind 0).
int NoteId(HTTP_REQ_CONTEXT* record, void*, int*)
{
    AsyncTest::order.push_back(record->id);
    return 0;
}

int hooks = 0;
void CountHook(HTTP_REQ_CONTEXT*) { ++hooks; }

TEST_F(AsyncTest, IdsAndDrainOrder)
{
    auto* first = new HTTP_REQ_CONTEXT("http://a", 0, NoteId, nullptr, nullptr, false);
    EXPECT_EQ(first->id, 0) << "the first request id is 0";
    auto* second = new HTTP_REQ_CONTEXT("http://b", 4, NoteId, nullptr, nullptr, false);
    EXPECT_EQ(second->id, 1);
    EXPECT_EQ(second->data, std::vector<uint8_t>(4, 0xFF));
    EXPECT_GE(second->headerMapId, 0);
    // Posted events go to the tail, in posting order, and are done at once.
    const int mapA = DS_MapCreate();
    const int mapB = DS_MapCreate();
    const int buffer = int(Real("buffer_create", {Num(4), Num(1), Num(1)}));
    HTTP_REQ_CONTEXT* postedA = Async_PostEvent(mapA, eAsync_SaveLoad);
    Async_PostEventWithBuffer(mapB, buffer, eAsync_SaveLoad);
    EXPECT_EQ(postedA->state, eHttp_Done);
    EXPECT_EQ(Http_QueueLength(), 4);

    // Only finished records are delivered; the newest HTTP result first.
    second->state = eHttp_Done;
    first->state = eHttp_Done;
    Http_DrainQueue();
    EXPECT_EQ(order, (std::vector<int>{1, 0}));
    EXPECT_EQ(Http_QueueLength(), 0);
    EXPECT_EQ(DS_MapGetById(mapA), nullptr) << "a delivered event's map is destroyed";
    EXPECT_EQ(DS_MapGetById(mapB), nullptr);
    EXPECT_EQ(Buffer_GetById(buffer), nullptr) << "and its buffer deleted";
    EXPECT_EQ(DS_CountMaps(), 0) << "header maps go with their records";
    EXPECT_EQ(Event_GetAsyncLoadMap(), -1);
}

// Game code may destroy a map the queue made, by its id, and a new map of its
// own then takes that id: the queue destroys only its own maps, and the
// game's map survives the record, delivered or not.
TEST_F(AsyncTest, AMapOfTheGameUnderAnIdTheQueueHeldIsLeftAlone)
{
    // Takes over the id: destroys the map there and makes a map of its own.
    auto takeOver = [](int id) {
        DS_MapDestroyById(id);
        const int own = DS_MapCreate();
        EXPECT_EQ(own, id) << "the lowest free id is taken again";
        return own;
    };
    enum class End
    {
        Delivered,
        Dropped,
    };
    for (const End end : {End::Delivered, End::Dropped}) {
        SCOPED_TRACE(end == End::Delivered ? "delivered" : "dropped");
        const int posted = DS_MapCreate();
        HTTP_REQ_CONTEXT* record = Async_PostEvent(posted, eAsync_SaveLoad);
        const int ownPosted = takeOver(posted);
        const int ownHeader = takeOver(record->headerMapId);
        if (end == End::Delivered)
            Http_DrainQueue();
        else
            Http_Reset();
        EXPECT_EQ(Http_QueueLength(), 0);
        EXPECT_NE(DS_MapGetById(ownPosted), nullptr);
        EXPECT_NE(DS_MapGetById(ownHeader), nullptr);
        EXPECT_EQ(DS_CountMaps(), 2);
        DS_MapDestroyById(ownPosted);
        DS_MapDestroyById(ownHeader);
    }
}

TEST_F(AsyncTest, PendingRecordsStayAndHooksRun)
{
    hooks = 0;
    auto* waiting = new HTTP_REQ_CONTEXT("http://slow", 0, NoteId, nullptr, nullptr, false);
    waiting->frameHook = CountHook;
    waiting->state = eHttp_Receiving;
    auto* silent = new HTTP_REQ_CONTEXT("http://quiet", 0, nullptr, nullptr, nullptr, false);
    silent->state = eHttp_Receiving;
    Http_DrainQueue();
    Http_DrainQueue();
    EXPECT_EQ(hooks, 2);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(Http_QueueLength(), 2);
    EXPECT_EQ(DS_CountMaps(), 2) << "progress maps are destroyed after their event";
    Http_RemoveContext(silent);
    EXPECT_EQ(Http_QueueLength(), 1);
}

}  // namespace
