// The views of the current room: each frame they follow their targets and the
// union of the visible ports is stretched over the application surface (the
// port scale); at room start the render size follows the ports or the room.
#pragma once

#include <cstdint>

struct CRoom;

void Views_Update();
// The size the room asks to be drawn at: the ports' extent, or the room's size.
void Views_RenderSize(const CRoom* room, int32_t& width, int32_t& height);
void Room_SetRenderSize(CRoom* room);
