// Instance built-in services used before the instance built-ins exist; the
// built-in family replaces these definitions when it lands.
#pragma once

class CInstance;

// Destroys the instances that id selects (instance id or object index),
// performing their destroy and clean-up events when asked.
void Instance_DestroyMatching(CInstance* self, CInstance* other, int id, bool performEvents);
