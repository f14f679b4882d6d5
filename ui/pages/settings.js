// Placeholder until the settings page lands: the frame shows a quiet empty state here.
import { registerPage } from '../registry.js';
import { emptyState } from '../ui.js';

registerPage({
  id: 'settings',
  init: ({ container }) => emptyState(container, '设置', '行情源、刷新间隔、主题与 AI 设置将在这里调整。'),
});
