// Drawing services the frame calls until their own modules exist: drawing the
// room (replaced by the room drawing), the drawing reset (replaced by the
// primitive drawing) and the render size (replaced by the views).
#pragma once

// Draws the room into the frame target; until the room drawing exists it only
// clears the frame to the window colour.
void DrawRoom();
void Draw_ResetState();

struct CRoom;
// Sizes the back buffer to the room.
void Room_SetRenderSize(CRoom* room);
