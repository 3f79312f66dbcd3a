-- The particle benchmark's peer: no sound, no joysticks, a small window that
-- SDL's offscreen driver keeps out of sight.
function love.conf(t)
  t.identity = "velocara-bench-particles"
  t.modules.audio = false
  t.modules.sound = false
  t.modules.joystick = false
  t.modules.physics = false
  t.window.width = 640
  t.window.height = 360
  t.window.vsync = 0
end
