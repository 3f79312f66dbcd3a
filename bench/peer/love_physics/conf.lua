-- The physics benchmark's peer: only what love.physics and the timer need.
function love.conf(t)
  t.identity = "velocara-bench-physics"
  t.window = false
  t.modules.audio = false
  t.modules.sound = false
  t.modules.joystick = false
  t.modules.graphics = false
  t.modules.window = false
  t.modules.image = false
  t.modules.font = false
end
