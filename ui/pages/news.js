// Placeholder until the news page lands: the frame shows a quiet empty state here.
import { registerPage } from '../registry.js';
import { emptyState } from '../ui.js';

registerPage({
  id: 'news',
  init: ({ container }) => emptyState(container, '快讯', '7×24 小时市场快讯将在这里滚动更新。'),
});
