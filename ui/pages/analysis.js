// Placeholder until the analysis page lands: the frame shows a quiet empty state here.
import { registerPage } from '../registry.js';
import { emptyState } from '../ui.js';

registerPage({
  id: 'analysis',
  init: ({ container }) => emptyState(container, 'AI 分析', '个股的 AI 评分与深度研究将在这里展示。'),
});
