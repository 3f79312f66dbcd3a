// A running game made directly in memory, without a data file, for the
// saved-game tests, the load fuzz target and the save benchmark: two objects,
// three globals (a number, a text, an array), and a stored-room table of three
// slots: the current room 0 with layers of every saved element kind, legacy
// tiles and active, persistent and deactivated instances; slot 1 empty; and a
// kept persistent room 2 with its own layer and instance.
//
//   SaveScene scene;
//   scene.Build(3);            // the number of plain active instances in room 0
//   std::string before = SaveScene::Describe();   // every saved field, as text
//   ...
//   scene.Destroy();           // also run by the destructor
#pragma once

#include <string>

class SaveScene
{
public:
    SaveScene() = default;
    ~SaveScene() { Destroy(); }
    SaveScene(const SaveScene&) = delete;
    SaveScene& operator=(const SaveScene&) = delete;

    void Build(int activeInstances);
    void Destroy();

    // The whole state a saved game holds, one field after another, without the
    // element ids (a load gives the restored elements new ones).
    static std::string Describe();

private:
    bool m_built = false;
};
